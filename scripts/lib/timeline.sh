# Sourced by scripts/run: turns the service's debugger output (as
# LumoraDebugView prints it: "hh:mm:ss.mmm [pid] text") and the camera
# simulator's log into readable timeline lines, each with the trace it
# comes from. Expects stamp() from the caller.

timeline_line() { printf '%s  %-58s | %s\n' "$(stamp)" "$1" "$2"; }
# The same with the process the trace line came from.
trace_line() { timeline_line "$1" "[$pid] $2"; }

narrate_debug_output() {
  local line text pid why face= showing=0
  while IFS= read -r line; do
    line=${line%$'\r'}
    text=${line#* \[*\] }
    pid=${line#* \[}
    pid=${pid%%\]*}
    case "$text" in
      *'CLumoraFrame::OnCreate End'*) trace_line "service: frame window up, modules started" "$text" ;;
      *'AddModule '*' End'*) trace_line "service: module added" "$text" ;;
      *'lHasFace:'*)
        [ "${text##*lHasFace:}" = "$face" ] && continue
        face=${text##*lHasFace:}
        if [ "$face" = 0 ]; then trace_line "face-away: no face in front of the camera" "$text"
        else trace_line "face-away: a face in front of the camera" "$text"; fi ;;
      *'FACEAWAY_COUNT_DOWN_EVENT'*)
        showing=1
        trace_line "face-away: away long enough, countdown window shown" "$text" ;;
      *'CFaceAwayModule::ShowWindow Begin'*)
        # Shown before the broadcast is traced: a call while it shows hides it.
        [ "$showing" = 1 ] || continue
        showing=0
        trace_line "face-away: the face is back, countdown cancelled" "$text" ;;
      *'Current timer count: '*) trace_line "face-away: countdown ${text##*: }" "$text" ;;
      *'Kill IDT_TIMER_COUNTDOWN'*)
        showing=0
        trace_line "face-away: countdown ran out, window hidden" "$text" ;;
      *'Countdown cancelled: '*)
        showing=0
        why=${text##*cancelled: }
        trace_line "face-away: countdown cancelled (${why%.})" "$text" ;;
      *'Countdown held back: '*)
        why=${text##*held back: }
        trace_line "face-away: no countdown (${why%.})" "$text" ;;
      *'[FaceAway] Smart lock paused'*|*'[FaceAway] Smart lock resumed'*)
        why=${text#*Smart lock }
        trace_line "face-away: smart lock ${why%.}" "$text" ;;
      *'[FaceAway] Screens dimmed.'*) trace_line "face-away: away half the detect time, the screens dim" "$text" ;;
      *'[FaceAway] Dimming removed: '*)
        why=${text##*removed: }
        trace_line "face-away: dimming gone (${why%.})" "$text" ;;
      *'[FaceAway] Screen turned on: '*) trace_line "face-away: the face is back, the screen is turned on" "$text" ;;
      *'Lock Computer'*) trace_line "face-away: lock action (Wine's LockWorkStation does nothing)" "$text" ;;
      *'SMARTLOCK_PAUSE('*) trace_line "tray: smart lock pause sent to the face-away module" "$text" ;;
      *'CModuleTray::UpdateTip, tip: '*) trace_line "tray: the icon's tip says \"${text##*tip: }\"" "$text" ;;
      *'[LMRTray]'*) trace_line "tray" "$text" ;;
      *'LoadDriverFile - succeeded.'*) trace_line "virtual camera: watcher opened the driver, waits for use" "$text" ;;
      *'LoadDriverFile End, return HRESULT(0x80004005)'*)
        trace_line "virtual camera: no driver found (none under Wine)" "$text" ;;
      *'Receive InUse event'*) trace_line "virtual camera: in use, camera application started" "$text" ;;
      *'CLumoraFrame::OnDestroy'*'End'*) trace_line "service: frame window closed" "$text" ;;
    esac
  done <"$1"
}

narrate_camera_log() {
  local line pid event rest
  while IFS=$'\t' read -r pid event rest; do
    rest=${rest%$'\r'}
    case "$event" in
      start) timeline_line "camera application (simulator) started, command line [${rest}]" "$pid start" ;;
      request) timeline_line "camera application got a pipe request" "${rest//$'\t'/ }" ;;
      exit) timeline_line "camera application (simulator) ended" "$pid exit ${rest}" ;;
    esac
  done <"$1"
}
