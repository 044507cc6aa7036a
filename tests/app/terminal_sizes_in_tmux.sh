#!/bin/sh
# poolsim's graphics screen on real terminals of 80x25, 120x40 and 200x60: tmux runs it in a pane of
# each size; the test saves the run with S, reads the status panel as text from the pane and checks
# it against the save and the trace, and checks with the pane's colours that the panel's counts
# are drawn in the colours the program gave them. A terminal smaller than 80x25 is asked to grow.
#
#   terminal_sizes_in_tmux.sh POOLSIM DATA_DIRECTORY
# Exit code 77 (skipped) when tmux is not installed.
set -u
poolsim=$1
data=$2

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

scratch=$(mktemp -d)
socket="$scratch/tmux.socket"
pane() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
  pane kill-server 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $1"
  exit 1
}

# Waits up to 20 seconds until the pane of session $1 shows the fixed text $2 (with "gone": until
# it does not).
wait_in() {
  tries=0
  while [ $tries -lt 200 ]; do
    pane has-session -t "$1" 2>/dev/null || fail_in "$1" "$3 (the session has ended)"
    if pane capture-pane -t "$1" -p | grep -qF -- "$2"; then
      [ "${4:-}" = gone ] || return 0
    else
      [ "${4:-}" = gone ] && return 0
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  fail_in "$1" "$3"
}
fail_in() {
  echo "FAILED: $2"
  echo "--- the pane $1 shows:"
  pane capture-pane -t "$1" -p
  exit 1
}

esc=$(printf '\033')
# The number after the label in the panel as the pane shows it.
panel_value() { pane capture-pane -t "$1" -p | grep -o -- "$2 *-\{0,1\}[0-9]*" | head -n 1 | grep -o -- "-\{0,1\}[0-9]*\$"; }

# poolsim at COLUMNSxROWS: saved with S under a typed name, the panel then stands still (auto update
# is off) at the saved cycle while the run goes on, so its values can be read at leisure and
# compared with the save's cycle and the trace's line of that cycle. The run is slowed only to
# keep the trace short.
check_size() {
  columns=$1
  rows=$2
  colours=$3
  session="s${columns}x${rows}"
  dir="$scratch/$session"
  mkdir "$dir" && cp "$data/Cell.1" "$data/Cell.2" "$data/helix.img" "$dir/" || fail "cannot set up $dir"
  pane new-session -d -s "$session" -x "$columns" -y "$rows" -c "$dir" \
    "env COLORTERM=$colours '$poolsim' --display=terminal --seed=5 --max-cps=2000 --trace=run.trace; echo \"poolsim ended with \$?\"; sleep 600" ||
    fail "tmux cannot start a ${columns}x${rows} session"
  wait_in "$session" "Population:" "no status panel at ${columns}x${rows}"
  wait_in "$session" "S-Save;" "no command bar at ${columns}x${rows}"
  # Saved once the ancestors have bred, so the counters say something of the run.
  tries=0
  until [ "$(pane capture-pane -t "$session" -p | grep -o 'population [0-9]*' | grep -o '[0-9]*$')" -ge 30 ] 2>/dev/null; do
    [ $tries -lt 600 ] || fail_in "$session" "the status line does not show the population grow at ${columns}x${rows}"
    sleep 0.1
    tries=$((tries + 1))
  done
  pane send-keys -t "$session" S
  wait_in "$session" "Enter filename:" "S does not ask for a name at ${columns}x${rows}"
  pane send-keys -t "$session" RUN Enter
  wait_in "$session" "Enter filename:" "the save prompt stays at ${columns}x${rows}" gone
  wait_in "$session" "MemSpace:" "no status panel after the save at ${columns}x${rows}"
  [ -f "$dir/RUN.sv3" ] || fail_in "$session" "nothing saved at ${columns}x${rows}"

  population=$(panel_value "$session" "Population:")
  cycle=$(panel_value "$session" "Cycle:")
  memspace=$(panel_value "$session" "MemSpace:")
  [ -n "$population" ] && [ -n "$cycle" ] && [ -n "$memspace" ] ||
    fail_in "$session" "Population, Cycle and MemSpace cannot be read at ${columns}x${rows}"
  saved_cycle=$(head -n 1 "$dir/RUN.sv3" | tr -d '\r')
  [ "$cycle" = "$saved_cycle" ] || fail_in "$session" "the panel shows cycle $cycle, the save has $saved_cycle (${columns}x${rows})"
  [ "$cycle" -gt 0 ] || fail_in "$session" "the run was saved before its first cycle"

  # Blue and Red counts in light blue and light red: ANSI 94 and 91, or the exact shades.
  shown=$(pane capture-pane -t "$session" -p -e)
  if [ "$colours" = truecolor ]; then
    blue="38;2;85;85;255"
    red="38;2;255;85;85"
  else
    blue="94"
    red="91"
  fi
  echo "$shown" | grep -qE "Blue:(${esc}\[[0-9;]*m| )*${esc}\[${blue}m +[0-9]+" ||
    fail_in "$session" "the Blue count is not light blue ($blue) at ${columns}x${rows}"
  echo "$shown" | grep -qE "Red:(${esc}\[[0-9;]*m| )*${esc}\[${red}m +[0-9]+" ||
    fail_in "$session" "the Red count is not light red ($red) at ${columns}x${rows}"

  pane send-keys -t "$session" Q
  wait_in "$session" "poolsim ended with 0" "Q does not end poolsim at ${columns}x${rows}"
  # The trace line of the saved cycle holds the counters the panel showed.
  traced=$(awk -v cycle="$cycle" '$1 == cycle { print $2, $3 }' "$dir/run.trace")
  [ "$traced" = "$population $memspace" ] ||
    fail "at ${columns}x${rows} the panel shows population $population and memSpace $memspace; cycle $cycle ran with $traced"
  pane kill-session -t "$session"
  echo "${columns}x${rows}: cycle $cycle, population $population, memSpace $memspace read from the panel"
}

check_size 80 25 ""
check_size 120 40 ""
check_size 200 60 truecolor

# Smaller than 80x25: the terminal is asked to grow, and the screen comes once it has.
cp "$data/Cell.1" "$data/Cell.2" "$data/helix.img" "$scratch/" || fail "the data files are missing"
pane new-session -d -s small -x 79 -y 24 -c "$scratch" "'$poolsim' --display=terminal; sleep 600" ||
  fail "tmux cannot start a 79x24 session"
wait_in small "This terminal has 79 columns and 24 rows; poolsim needs at least 80 columns" \
  "a 79x24 terminal is not told it is too small"
wait_in small "Please enlarge the terminal." "a 79x24 terminal is not asked to grow"
pane resize-window -t small -x 80 -y 25
wait_in small "Population:" "no status panel once the terminal is 80x25"
pane send-keys -t small Q
echo "a terminal smaller than 80x25 is asked to grow"
