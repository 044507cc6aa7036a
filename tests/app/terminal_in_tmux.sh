#!/bin/sh
# poolsim on a real terminal: tmux gives it a 100x40 pane with a shell, the test types into the
# pane and reads what the pane shows, as the operator would see it. It opens the menu, the pool
# viewer, goes back, quits, and checks that the shell got its terminal back as it was. Then, at
# 80x25, 120x40 and 200x60, it reads the status panel as text and checks it against the run, and
# the colours against those the panel draws; a terminal smaller than 80x25 is asked to grow.
#
#   terminal_in_tmux.sh POOLSIM DATA_DIRECTORY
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
  echo "--- the pane shows:"
  pane capture-pane -p
  exit 1
}

# Waits up to 20 seconds until the pane shows the fixed text $1 (with "gone": until it does not).
wait_for() {
  tries=0
  while [ $tries -lt 200 ]; do
    # A shell left with a terminal that returns no input at all reads end-of-file and exits.
    pane has-session 2>/dev/null || fail "$2 (the pane's shell has exited)"
    if pane capture-pane -p | grep -qF -- "$1"; then
      [ "${3:-}" = gone ] || return 0
    else
      [ "${3:-}" = gone ] && return 0
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  fail "$2"
}

alternate_screen() { pane display-message -p '#{alternate_on}'; }

cp "$data/Cell.1" "$data/Cell.2" "$data/helix.img" "$scratch/" || fail "the data files are missing"
pane new-session -d -x 100 -y 40 -c "$scratch" "env PS1='shell> ' sh -i" || fail "tmux cannot start"
wait_for "shell>" "the shell does not start"

wait_for_alternate_screen() {
  tries=0
  while [ "$(alternate_screen)" != "$1" ]; do
    [ $tries -lt 200 ] || fail "$2"
    sleep 0.1
    tries=$((tries + 1))
  done
}

# The shell's terminal has line editing and echo on, as poolsim found it ("-icanon" if off).
check_line_settings() {
  pane send-keys "clear; stty -a" Enter
  wait_for "icanon" "stty -a shows no line settings $1"
  settings=$(pane capture-pane -p -J)
  echo "$settings" | grep -qE '(^| )icanon( |$)' || fail "line editing (icanon) is off $1"
  echo "$settings" | grep -qE '(^| )echo( |$)' || fail "echo is off $1"
}

# In a subshell, so that the line goes on to report the exit code after a stop and fg.
pane send-keys "('$poolsim' --display=terminal; echo \"poolsim ended with \$?\")" Enter
wait_for_alternate_screen 1 "poolsim does not take over the terminal"

# Ctrl-Z hands the terminal back to the shell, fg gives it to poolsim again.
pane send-keys C-z
wait_for "Stopped" "Ctrl-Z does not stop poolsim"
wait_for_alternate_screen 0 "a stopped poolsim keeps the alternate screen"
check_line_settings "while poolsim is stopped"
pane send-keys "fg" Enter
wait_for_alternate_screen 1 "fg does not give the terminal back to poolsim"

pane send-keys M
wait_for " 2 - Reaper:" "M does not open the menu"
wait_for " 0 - Pool Viewer" "the menu lacks its viewer line"

pane send-keys 0
wait_for "00000: " "0 does not open the pool viewer"
wait_for "00022: " "the pool viewer does not show 23 words"

# Each screen empties the keyboard when it closes, so every key waits for the screen before it.
pane send-keys Q
wait_for " 2 - Reaper:" "Q in the pool viewer does not return to the menu"
wait_for "00000: " "the pool viewer is still shown" gone
pane send-keys Q
wait_for " 2 - Reaper:" "Q in the menu does not return to the graphics screen" gone
[ "$(alternate_screen)" = 1 ] || fail "poolsim let go of the terminal before the end"

pane send-keys Q
wait_for "poolsim ended with 0" "Q does not end poolsim with exit code 0"
[ "$(alternate_screen)" = 0 ] || fail "the alternate screen is still on"
# The shell's own screen is back as it was left at fg, and nothing of poolsim's pictures.
shown=$(pane capture-pane -p)
echo "$shown" | grep -qF "shell> fg" || fail "the shell's screen did not come back"
echo "$shown" | grep -qE "Reaper:|00000: |$(printf '\342\226\200')" && fail "poolsim's picture is still shown"

check_line_settings "after poolsim"
echo "the terminal was given back as it was found"

# The same waits for a pane of its own, session $1.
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
pane new-session -d -s small -x 79 -y 24 -c "$scratch" "env '$poolsim' --display=terminal; sleep 600" ||
  fail "tmux cannot start a 79x24 session"
wait_in small "This terminal has 79 columns and 24 rows; poolsim needs at least 80 columns" \
  "a 79x24 terminal is not told it is too small"
wait_in small "Please enlarge the terminal." "a 79x24 terminal is not asked to grow"
pane resize-window -t small -x 80 -y 25
wait_in small "Population:" "no status panel once the terminal is 80x25"
pane send-keys -t small Q
echo "a terminal smaller than 80x25 is asked to grow"
