#!/bin/sh
# PipeWire as a desktop runs it: pipewire, the WirePlumber session manager and
# pipewire-pulse, private and headless under their own D-Bus session, with
# null sinks standing in for the listener's devices.
#   pipewire-desktop     the shipped sink made the default; paplay (naming no
#                        device), pw-play and mpv --ao=pulse play a file and
#                        what reaches the headphones is the module's
#                        processing of it, bit for bit after alignment
#   pipewire-headphones  the sink pinned to the headphones: played into, it
#                        reaches them crossfed while the speakers, the
#                        default device, get nothing
bus=${DBUS_SESSION_BUS_ADDRESS:-}
. "$(dirname "$0")/common.sh"
need pipewire wireplumber pipewire-pulse dbus-run-session pw-cli pw-link pw-record pw-play wpctl paplay mpv

# Three tries, each from scratch, must not all miss a cycle.
case $host in
*-once) ;;
*) shift; in_private_session 3 80 "$@" ;;
esac
[ -n "$bus" ] || fail "no D-Bus session"
export DBUS_SESSION_BUS_ADDRESS="$bus" LV2_PATH="$lv2_path"
headphones=alsa_output.usb-Test_Headphones-00.analog-stereo
speakers=alsa_output.pci-0000_00_1f.3.analog-stereo

# A user's drop-in folder: the shipped sink and the stand-in devices.
. "$here/pipewire_session.sh"
case ${host%-once} in
pipewire-desktop)
    cp "$source_dir/desktop/pipewire/crossfeed-sink.conf" "$dropins/"
    { echo 'context.objects = ['; null_sink "$headphones" "Headphones" 1000; echo ']'; } >"$dropins/devices.conf"
    sink=effect_input.crossfeed ;;
pipewire-headphones)
    sed "s/alsa_output\.usb-Your_Headphones-00\.analog-stereo/$headphones/" \
        "$source_dir/desktop/pipewire/crossfeed-headphones-sink.conf" >"$dropins/crossfeed-headphones-sink.conf"
    grep -q "$headphones" "$dropins/crossfeed-headphones-sink.conf" || fail "the pinned device name is not in the file"
    { echo 'context.objects = ['; null_sink "$speakers" "Speakers" 2000; null_sink "$headphones" "Headphones" 1000
      echo ']'; } >"$dropins/devices.conf"
    sink=effect_input.crossfeed_headphones ;;
esac

pipewire >"$work/pipewire.log" 2>&1 &
started="$!"
wait_node "$headphones" >/dev/null
wireplumber >"$work/wireplumber.log" 2>&1 &
started="$! $started"
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
started="$! $started"
sink_id=$(wait_node "$sink")
[ "${host%-once}" = pipewire-headphones ] || timeout 5 wpctl set-default "$sink_id"
for channel in FL FR; do wait_link "effect_output.${sink#effect_input.}:output_$channel" "$headphones:playback_$channel"; done

# Silence around the sound: a recording starts a little late and may drop
# its last partial quantum.
"$tool" input "$work/in.wav" 48000 24000 12000 24000
program_controls "Bedroom studio" | { read -r level delay; reference "$work/in.wav" "$work/expected.wav" "$level" "$delay"; }

# record DEVICE NAME: records what reaches a device, in the background.
record() {
    pw-record --target "$1" -P "{ node.name = crossfeed-test-$2 stream.capture.sink = true }" --format f32 \
        --rate 48000 --channels 2 "$work/$2.wav" >"$work/$2.log" 2>&1 &
    recorder="$! ${recorder:-}"
    started="$recorder $started"
    for channel in FL FR; do wait_link "$1:monitor_$channel" "crossfeed-test-$2:input_$channel"; done
}
# play NAME COMMAND...: plays the input with a player and judges what arrived.
play() {
    name=$1; shift
    recorder=""
    record "$headphones" "$name"
    [ "${host%-once}" = pipewire-desktop ] || record "$speakers" "$name-speakers"
    bounded "$@" >"$work/$name-player.log" 2>&1 || { show "$work/$name-player.log"; fail "$name failed"; }
    sleep 0.3
    stop $recorder
    printf '%s through %s, at the headphones: ' "$host" "$name"
    "$tool" compare "$work/expected.wav" "$work/$name.wav" 0 align
    if [ "${host%-once}" = pipewire-headphones ]; then
        printf '%s through %s, at the speakers: ' "$host" "$name"
        "$tool" silent "$work/$name-speakers.wav"
    fi
}
case ${host%-once} in
pipewire-desktop)
    play paplay paplay "$work/in.wav"
    play pw-play pw-play "$work/in.wav"
    play mpv mpv --no-config --really-quiet --no-video --ao=pulse "$work/in.wav" ;;
pipewire-headphones)
    play pw-play pw-play --target "$sink" "$work/in.wav"
    play paplay paplay --device="$sink" "$work/in.wav"
    # Unplugged headphones take the pinned sink with them: it never falls
    # back to the speakers.
    timeout 5 pw-cli destroy "$(node_id "$headphones")" >/dev/null
    tries=0
    while [ -n "$(node_id effect_output.crossfeed_headphones)" ]; do
        tries=$((tries + 1)); [ $tries -lt 100 ] || fail "the pinned sink outlived the headphones"
        sleep 0.1
    done
    ! timeout 5 pw-link -l | grep -q '^effect_output\.crossfeed_headphones' || fail "the pinned sink is linked elsewhere"
    echo "$host: headphones unplugged: the pinned sink went with them, nothing reached the speakers" ;;
esac
