# Real VST hosts as black boxes, set up by docs/hosts.md's recipes as typed:
# Ardour 7 scans the native module and takes it in a headless session; LMMS
# renders through the 32-bit module under wine. A script exits 77 when its
# host cannot run here (it says why), which is not a failure.
VST_HOSTS_WORK := $(BUILD)/vst-hosts

.PHONY: test-vst-hosts

test-vst-hosts:
	@status=0; \
	tests/vst_hosts/ardour_test.sh $(BUILD)/linux-x86_64/bin/crossfeed.so $(VST_HOSTS_WORK)/ardour; \
	case $$? in 0|77) ;; *) status=1 ;; esac; \
	tests/vst_hosts/lmms_test.sh $(BUILD)/win32/bin/crossfeed.dll $(VST_HOSTS_WORK)/lmms; \
	case $$? in 0|77) ;; *) status=1 ;; esac; \
	exit $$status

CHECK_EXTRA += test-vst-hosts
check_title_test-vst-hosts := VST hosts
