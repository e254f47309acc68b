# A private PipeWire session as a desktop runs it, shared by the tests that
# need one; sourced after common.sh. The session manager leaves the
# machine's own sound cards, Bluetooth headsets and cameras alone: null
# sinks stand in for the listener's devices.

# null_sink NAME DESCRIPTION PRIORITY [PROPERTIES]: a device for context.objects.
null_sink() {
    printf '{ factory = adapter args = { factory.name = support.null-audio-sink node.name = "%s"\n' "$1"
    printf '  node.description = "%s" media.class = Audio/Sink priority.session = %s object.linger = true\n' "$2" "$3"
    printf '  audio.position = [ FL FR ] monitor.channel-volumes = true %s } }\n' "${4:-}"
}
dropins="$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
mkdir -p "$dropins" "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
printf '%s\n' "alsa_monitor.enabled = false" "v4l2_monitor.enabled = false" "libcamera_monitor.enabled = false" \
    >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-no-devices.lua"
echo "bluez_monitor.enabled = false" >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/51-no-devices.lua"

node_id() {
    timeout 5 pw-cli ls Node 2>/dev/null | awk -v name="\"$1\"" '$1 == "id" { id = $2; sub(",", "", id) }
                                                   $1 == "node.name" && $3 == name { print id }'
}
# Waits up to ten seconds for a node to appear; prints its id.
wait_node() {
    tries=0
    until id=$(node_id "$1") && [ -n "$id" ]; do
        tries=$((tries + 1)); [ $tries -lt 100 ] || { show "$work"/*.log; fail "no node $1"; }
        sleep 0.1
    done
    echo "$id"
}
# Waits up to ten seconds until pw-link lists a link from one port to another.
wait_link() {
    tries=0
    until timeout 5 pw-link -l | awk -v from="$1" -v to="$2" '$1 == from { port = 1; next }
                                     port && $1 == "|->" && $2 == to { found = 1 } $1 != "|->" { port = 0 }
                                     END { exit !found }'; do
        tries=$((tries + 1)); [ $tries -lt 100 ] || { timeout 5 pw-link -l >&2; show "$work"/*.log; fail "no link $1 -> $2"; }
        sleep 0.1
    done
}
