#!/bin/sh
# crossfeed-desktop as a listener runs it: PipeWire, WirePlumber and
# pipewire-pulse private and headless under their own D-Bus session, null
# sinks standing in for a USB headset, Bluetooth headphones, speakers and
# an HDMI output, plugged and unplugged by making and destroying them. Each
# scenario records the outputs' monitors and judges every sounding frame:
# crossfed (the renderer's output at the same settings, bit for bit) or
# direct (the input, bit for bit). It prints how long the service took to
# follow each change, and ends with a table of those times.
#   desktop.sh HOST WORK_ROOT LV2_PATH LADSPA VST_MODULE AUDIO_TOOL LV2_DESCRIBE \
#              CROSSFEED_DESKTOP CROSSFEED_RENDER DESKTOP_AUDIO DESKTOP_PROBE
bus=${DBUS_SESSION_BUS_ADDRESS:-}
. "$(dirname "$0")/../players/common.sh"
desktop=$8 renderer=$9 judge=${10} probe=${11}
need pipewire wireplumber pipewire-pulse dbus-run-session pw-cli pw-link pw-record pw-play pw-metadata wpctl paplay mpv

# A missed cycle breaks a recording's continuity: two tries, each from
# scratch, must not both miss.
case $host in
*-once) ;;
*) shift; in_private_session 2 240 "$@" ;;
esac
[ -n "$bus" ] || fail "no D-Bus session"
export DBUS_SESSION_BUS_ADDRESS="$bus" LV2_PATH="$lv2_path"
. "$here/../players/pipewire_session.sh"

headset=alsa_output.usb-Test_Headset-00.analog-stereo
bluetooth=bluez_output.00_11_22_33_44_55.1
speakers=alsa_output.pci-0000_00_1f.3.analog-stereo
hdmi=alsa_output.pci-0000_01_00.1.hdmi-stereo
headset_properties="device.form-factor = headset device.bus = usb device.api = alsa"
# What PipeWire's Bluetooth monitor gives an A2DP headphones sink.
bluetooth_properties='device.api = bluez5 api.bluez5.address = "00:11:22:33:44:55" api.bluez5.profile = a2dp-sink
  api.bluez5.codec = sbc device.form-factor = headphone device.icon-name = audio-headphones device.bus = bluetooth'
{
    echo 'context.objects = ['
    null_sink "$speakers" "Speakers" 2000
    null_sink "$hdmi" "HDMI" 500
    null_sink "$headset" "USB Headset" 1500 "$headset_properties"
    null_sink "$bluetooth" "Bluetooth Headphones" 1000 "$bluetooth_properties"
    echo ']'
} >"$dropins/devices.conf"

session=""
start_session() {
    pipewire >>"$work/pipewire.log" 2>&1 &
    session="$!"
    wait_node "$hdmi" >/dev/null
    wireplumber >>"$work/wireplumber.log" 2>&1 &
    session="$! $session"
    pipewire-pulse >>"$work/pipewire-pulse.log" 2>&1 &
    session="$! $session"
    started="$session $started"
    # The session manager has chosen a default output.
    tries=0
    until timeout 5 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q "value:"; do
        tries=$((tries + 1)); [ $tries -lt 100 ] || fail "no default output"
        sleep 0.1
    done
}
service=""
start_service() {
    "$desktop" run >>"$work/service.log" 2>&1 &
    service=$!
    started="$service $started"
}
choose() { timeout 5 wpctl set-default "$(wait_node "$1")"; }
now() { date +%s%N; }
times=""
# follow NAME SINCE CONDITION...: waits for the graph to follow, and notes how long it took.
follow() {
    name=$1 since=$2; shift 2
    took=$("$probe" --since "$since" "$@") || { echo "$took" >&2; show "$work/service.log"; fail "$name: not followed"; }
    echo "$host: $name: followed in $took"
    times="$times$name|$took
"
}

# Sound between silences: a recording starts a little late and may drop
# its last partial quantum. The short input plays in under two seconds;
# the long one leaves time to change things while it plays.
"$tool" input "$work/short.wav" 48000 48000 14400 14400
"$tool" input "$work/long.wav" 48000 288000 24000 24000
render() {  # NAME OPTIONS...: each input rendered at those settings
    name=$1; shift
    for length in short long; do
        "$renderer" "$@" "$work/$length.wav" "$work/$length-$name.wav" >"$work/render.log" 2>&1 ||
            { cat "$work/render.log" >&2; fail "render $name"; }
    done
}
render p0 --program 0
render p1 --program 1
render l60 --program 1 --level 60
render d1 --program 1 --level 60 --delay 1

# record DEVICE NAME: what reaches a device, in the background, ending
# with the device (never following the default elsewhere).
recorders=""
record() {
    pw-record --target "$1" -P "{ node.name = crossfeed-test-$2 stream.capture.sink = true node.dont-reconnect = true }" \
        --format f32 --rate 48000 --channels 2 "$work/$2.wav" >"$work/$2-record.log" 2>&1 &
    recorders="$! $recorders"
    started="$! $started"
    for channel in FL FR; do wait_link "$1:monitor_$channel" "crossfeed-test-$2:input_$channel"; done
}
stop_recording() {
    sleep 0.3
    stop $recorders
    recorders=""
}
player=""
play() {  # LENGTH PLAYER: in the background
    case $2 in
    pw-play) pw-play "$work/$1.wav" ;;
    paplay) paplay "$work/$1.wav" ;;
    mpv) mpv --no-config --really-quiet --no-video --ao=pulse "$work/$1.wav" ;;
    esac >>"$work/player.log" 2>&1 &
    player=$!
    started="$player $started"
}
finish() { wait "$player" || { show "$work/player.log"; fail "the player failed"; }; }
# judge NAME RECORDING SEQUENCE EXPECTED...: every sounding frame is in a
# run of the expected files, and the runs came in this order (a regular
# expression over their names).
judge() {
    name=$1 recording=$2 sequence=$3; shift 3
    "$judge" judge "$work/$recording.wav" "$@" >"$work/judge.log" || { cat "$work/judge.log" >&2; fail "$name"; }
    runs=$(sed -n 's/^sequence: //p' "$work/judge.log")
    echo "$runs" | grep -Eqx "$sequence" || { cat "$work/judge.log" >&2; fail "$name: heard $runs"; }
    echo "$host: $name: $runs"
}
silent() { "$judge" silent "$work/$2.wav" >/dev/null || fail "$1: sound reached $2"; }

# Bad input gets one line and a way forward, and no PipeWire says so.
expect_refusal() {  # STATUS TEXT COMMAND...
    status=$1 text=$2; shift 2
    if "$desktop" "$@" >"$work/refusal" 2>&1; then fail "$* was taken"; else got=$?; fi
    [ "$got" = "$status" ] && grep -qF -- "$text" "$work/refusal" || { cat "$work/refusal" >&2; fail "$*: not \"$text\""; }
}
expect_refusal 1 "PipeWire is not running" status
expect_refusal 2 "0 to 100 %" level 130
expect_refusal 2 "ms at 44.1 kHz" delay 12
"$describe" --controls | cut -f1 | while read -r name; do expect_refusal 2 "$name" program "Living room"; done
echo "$host: refusals: no PipeWire, a level and a delay out of range, an unknown program"

start_session
choose "$headset"
expect_refusal 1 "Speakers ($speakers)" headphones add "Kitchen radio"

# Without the service: what counts as headphones, and `on` where there is no systemd.
"$desktop" status >"$work/status" 2>&1 || { cat "$work/status" >&2; fail "status without the service"; }
grep -q "^Service: *not running" "$work/status" || fail "status does not say the service is not running"
"$desktop" headphones >"$work/outputs" || fail "headphones"
for expected in "USB Headset ($headset): headphones, its device says it is a headset" \
    "Bluetooth Headphones ($bluetooth): headphones, its device says it is headphones" \
    "Speakers ($speakers): not headphones" "HDMI ($hdmi): not headphones"; do
    grep -qF "$expected" "$work/outputs" || { cat "$work/outputs" >&2; fail "headphones: no \"$expected\""; }
done
echo "$host: headphones: $(grep -c ': headphones' "$work/outputs") of $(grep -c ': ' "$work/outputs") outputs count"
mkdir -p "$work/nosystemd"
ln -s "$desktop" "$work/nosystemd/crossfeed-desktop"
if PATH="$work/nosystemd" crossfeed-desktop on >"$work/on" 2>&1; then fail "on without systemd succeeded"; fi
grep -q "no systemd" "$work/on" || { cat "$work/on" >&2; fail "on without systemd does not say so"; }

# The state before the service, to compare with after `off`.
snapshot() {
    { timeout 5 pw-metadata -n default | grep '^update:' | LC_ALL=C sort
      timeout 5 pw-cli ls Node | grep 'node.name' | LC_ALL=C sort
      timeout 5 pw-link -l; } >"$1"
}

# On while a stream plays to the headset: it is moved into the crossfeed.
record "$headset" on-headset
record "$speakers" on-speakers
play long pw-play
wait_link "pw-play:output_FL" "$headset:playback_FL"
since=$(now); start_service
follow "on, a stream playing to the headset" "$since" crossfed pw-play "$headset"
"$desktop" status >"$work/status" || fail "status"
grep -q "^Crossfed: *yes: headphones (its device says it is a headset)" "$work/status" &&
    grep -q "^Streams: *1 crossfed: pw-play" "$work/status" || { cat "$work/status" >&2; fail "status while crossfeeding"; }
sed "s/^/$host: status: /" "$work/status"
sleep 1
# Speakers chosen: the stream goes to them as it is; chosen back, through the crossfeed again.
since=$(now); choose "$speakers"
follow "speakers chosen while playing" "$since" direct pw-play "$speakers"
sleep 1
since=$(now); choose "$headset"
follow "headset chosen again while playing" "$since" crossfed pw-play "$headset"
finish; stop_recording
# The crossfeed starting or stopping mid-sound, checked against the effect.
crossfeed="--crossfeed crossfed=0,$work/long.wav"
short="--crossfeed crossfed=0,$work/short.wav"
judge "on, to speakers and back: at the headset" on-headset "(direct )?crossfed( direct crossfed)?" \
    direct="$work/long.wav" crossfed="$work/long-p0.wav" $crossfeed
judge "on, to speakers and back: at the speakers" on-speakers "direct" direct="$work/long.wav" \
    crossfed="$work/long-p0.wav"

# A new stream plays crossfed from its first sound; nothing reaches the speakers.
record "$headset" new-headset
record "$speakers" new-speakers
play short paplay; finish; stop_recording
judge "a new stream (paplay)" new-headset "crossfed" crossfed="$work/short-p0.wav" direct="$work/short.wav" $short
silent "a new stream (paplay)" new-speakers

# Program, level, delay and bypass changed while playing: each in place,
# from one block to the next.
record "$headset" change
play long mpv
"$probe" crossfed mpv "$headset" >/dev/null || fail "mpv is not crossfed"
sleep 0.8
for change in "program 1" "level 60" "delay 1" "bypass" "bypass off"; do
    since=$(now)
    # shellcheck disable=SC2086
    "$desktop" $change >"$work/change" || { cat "$work/change" >&2; fail "$change"; }
    grep -q "playing now" "$work/change" || { cat "$work/change" >&2; fail "$change: not applied"; }
    took=$(( ($(now) - since) / 1000000 ))
    echo "$host: $change while playing: $(cat "$work/change") ($took ms)"
    times="$times$change while playing (the command's answer)|$took ms
"
    sleep 0.6
done
finish; stop_recording
judge "program, level, delay and bypass while playing" change "p0 p1 l60 d1 direct d1" --continuous \
    p0="$work/long-p0.wav" p1="$work/long-p1.wav" l60="$work/long-l60.wav" d1="$work/long-d1.wav" \
    direct="$work/long.wav"
# The bypass gives the input bit for bit, signed zeros too.
"$judge" signed-zeros "$work/short.wav" "$work/short-zeros.wav"
"$desktop" bypass on >/dev/null
record "$headset" bypassed
play short-zeros pw-play; finish; stop_recording
judge "bypassed, signed zeros in the input" bypassed "direct" direct="$work/short-zeros.wav" \
    crossfed="$work/short-p0.wav"
"$desktop" bypass off >/dev/null
"$desktop" program 0 >/dev/null

# Unplugged while playing: the sound goes to the speakers as it is, and
# nothing crossfed ever reaches them. Plugged in again: crossfed again.
record "$headset" unplug-headset
record "$speakers" unplug-speakers
play long pw-play
"$probe" crossfed pw-play "$headset" >/dev/null || fail "pw-play is not crossfed"
sleep 1
since=$(now); timeout 5 pw-cli destroy "$(node_id "$headset")" >/dev/null
follow "headset unplugged while playing" "$since" direct pw-play "$speakers"
"$probe" nofilter >/dev/null || fail "the crossfeed outlived its headset"
sleep 1
since=$(now)
timeout 5 pw-cli create-node adapter "{ factory.name = support.null-audio-sink node.name = \"$headset\"
    node.description = \"USB Headset\" media.class = Audio/Sink priority.session = 1500 object.linger = true
    audio.position = [ FL FR ] monitor.channel-volumes = true $headset_properties }" >/dev/null
record "$headset" replug-headset
follow "headset plugged in again while playing" "$since" crossfed pw-play "$headset"
finish; stop_recording
judge "unplugged while playing: at the headset" unplug-headset "crossfed" crossfed="$work/long-p0.wav" \
    direct="$work/long.wav" $crossfeed
judge "unplugged while playing: at the speakers" unplug-speakers "direct" direct="$work/long.wav" \
    crossfed="$work/long-p0.wav"
judge "plugged in again while playing: at the headset" replug-headset "(direct )?crossfed" \
    crossfed="$work/long-p0.wav" direct="$work/long.wav" $crossfeed

# Bluetooth headphones: crossfed. HDMI: not, until the listener marks it.
since=$(now); choose "$bluetooth"
follow "Bluetooth headphones chosen" "$since" filter "$bluetooth"
record "$bluetooth" bluetooth
play short pw-play; finish; stop_recording
judge "Bluetooth headphones" bluetooth "crossfed" crossfed="$work/short-p0.wav" direct="$work/short.wav" $short
choose "$hdmi"
record "$hdmi" hdmi
play short pw-play; finish; stop_recording
judge "HDMI" hdmi "direct" crossfed="$work/short-p0.wav" direct="$work/short.wav" $short
since=$(now); "$desktop" headphones add HDMI >"$work/mark" || { cat "$work/mark" >&2; fail "headphones add HDMI"; }
follow "HDMI marked as headphones" "$since" filter "$hdmi"
record "$hdmi" hdmi-marked
play short paplay; finish; stop_recording
judge "HDMI marked as headphones" hdmi-marked "crossfed" crossfed="$work/short-p0.wav" direct="$work/short.wav" $short
"$desktop" headphones remove "$hdmi" >/dev/null || fail "headphones remove"
grep -q "HDMI ($hdmi): not headphones" <<EOF || fail "HDMI still counts after remove"
$("$desktop" headphones)
EOF
choose "$headset"

# The service killed while playing: the sound plays on, as it is; the
# service started again takes it back.
record "$headset" killed
play long pw-play
"$probe" crossfed pw-play "$headset" >/dev/null || fail "pw-play is not crossfed"
sleep 1
since=$(now); kill -KILL "$service"; wait "$service" 2>/dev/null || true
follow "service killed while playing (sound goes on)" "$since" direct pw-play "$headset"
sleep 1
since=$(now); start_service
follow "service started again while playing" "$since" crossfed pw-play "$headset"
finish; stop_recording
judge "service killed and started again" killed "crossfed direct crossfed" crossfed="$work/long-p0.wav" \
    direct="$work/long.wav" $crossfeed

# PipeWire restarted: the service comes back by itself.
stop $session
since=$(now); start_session
follow "PipeWire restarted (from its start)" "$since" filter "$headset"
record "$headset" restarted
play short pw-play; finish; stop_recording
judge "after PipeWire restarted" restarted "crossfed" crossfed="$work/short-p0.wav" direct="$work/short.wav" $short

# Idle (crossfeeding nothing, the headset the output), the service sleeps.
wakeups() {
    total=0
    for task in /proc/"$service"/task/*; do
        total=$((total + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")))
    done
    echo "$total"
}
sleep 1
before=$(wakeups); sleep 3; idle=$(( $(wakeups) - before ))
echo "$host: idle: the service woke $idle times in 3 s"
[ "$idle" -lt 20 ] || fail "the service does not sleep when idle ($idle wake-ups in 3 s)"

# Off: the graph and the defaults as they were before on, with a stream playing.
"$desktop" off >"$work/off" 2>&1 || { cat "$work/off" >&2; fail "off"; }
"$probe" nofilter >/dev/null || fail "the crossfeed outlived off"
play long pw-play
wait_link "pw-play:output_FL" "$headset:playback_FL"
snapshot "$work/before"
start_service
"$probe" crossfed pw-play "$headset" >/dev/null || fail "pw-play is not crossfed"
since=$(now); "$desktop" off >"$work/off" 2>&1 || { cat "$work/off" >&2; fail "off"; }
follow "off while playing" "$since" direct pw-play "$headset"
snapshot "$work/after"
diff "$work/before" "$work/after" >&2 || fail "off: the graph or the defaults differ from before on"
stop "$player"
echo "$host: off: the graph and the \"default\" metadata are as before on"
sleep 1.5
! grep -rq crossfeed_desktop "$XDG_STATE_HOME/wireplumber" 2>/dev/null ||
    fail "off: WirePlumber still remembers a stream's way into the crossfeed"

echo "$host: how long the service took to follow:"
printf '%s' "$times" | awk -F'|' '{ printf "  %-58s %s\n", $1, $2 }'
