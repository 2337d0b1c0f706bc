# The bench scripts' targets, each started behind a fifo that the script
# holds open: a target runs until its input closes. Sourced.
#   start_target BASE COMMAND ARGS...
#     runs the command in the background, its input the fifo BASE.in and
#     its output BASE.out, and waits for its first line, the target's id,
#     which it puts in target_id (without a carriage return, as Windows
#     programs end lines)
#   release_targets
#     closes the inputs held, and waits for the targets to end

target_holds=()

start_target() {
  local base=$1 hold
  shift
  mkfifo "$base.in"
  "$@" <"$base.in" >"$base.out" &
  exec {hold}>"$base.in"
  target_holds+=("$hold")
  until [ -s "$base.out" ]; do sleep 0.1; done
  target_id=$(head -n 1 "$base.out" | tr -d '\r')
}

release_targets() {
  local hold
  for hold in "${target_holds[@]}"; do exec {hold}>&-; done
  target_holds=()
  wait
}
