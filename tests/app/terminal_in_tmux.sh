#!/bin/sh
# poolsim on a real terminal: tmux gives it a 100x40 pane with a shell, the test types into the
# pane and reads what the pane shows, as the operator would see it. It opens the menu, the pool
# viewer, goes back, quits, and checks that the shell got its terminal back as it was; then a run
# that a fatal error ends must give it back as well, and a pool that cannot divide shows the
# frozen notice below the picture.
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

# poolsim itself is the shell's job: in a subshell, Ctrl-Z would stop the subshell at once, and the
# shell could take the terminal back (and read it in raw mode, as end of input) before poolsim has
# restored it. fg gives poolsim's exit code in the end.
pane send-keys "'$poolsim' --display=terminal" Enter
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
wait_for_alternate_screen 0 "Q does not end poolsim, or the alternate screen is still on"
# The shell's own screen is back as it was left at fg, and nothing of poolsim's pictures.
shown=$(pane capture-pane -p)
echo "$shown" | grep -qF "shell> fg" || fail "the shell's screen did not come back"
echo "$shown" | grep -qE "Reaper:|00000: |$(printf '\342\226\200')" && fail "poolsim's picture is still shown"
pane send-keys 'echo "poolsim ended with $?"' Enter
wait_for "poolsim ended with 0" "Q does not end poolsim with exit code 0"

check_line_settings "after poolsim"

# A fatal error inside the cycle: the gene bank's name is a file, so the first genotype banked
# cannot be written. The terminal comes back first, then the error is told once on the shell's
# screen, and its number is the exit code.
echo "not a directory" > "$scratch/PLAIN"
pane send-keys "clear; '$poolsim' --display=terminal --set banker=1 --set geneBankName=PLAIN; echo \"poolsim ended with \$?\"" Enter
wait_for "poolsim ended with 20" "a gene bank that cannot be written does not end poolsim with its error number"
[ "$(alternate_screen)" = 0 ] || fail "the alternate screen is still on after the fatal error"
# Which ancestor's genotype comes first depends on the run; the message names whichever it is.
told=$(pane capture-pane -p | grep -cE '^PLAIN/G[0-9]{4}/G[0-9]{4}\.[A-Z]{3}: Not a directory \(error 20\)$')
[ "$told" = 1 ] || fail "the error is shown $told times on the shell's screen, not once"
check_line_settings "after poolsim's fatal error"

# A pool that cannot divide is told of on the line below the picture.
mkdir "$scratch/frozen" && cp "$data/helix.img" "$scratch/frozen/" || fail "cannot make the frozen run's directory"
printf 'TEMP_AX_AX\r\nNOP\r\nJTMB_AX_AX\r\n' > "$scratch/frozen/Cell.1"
pane send-keys "clear; (cd frozen && '$poolsim' --display=terminal --frozen-after=50; echo \"frozen run ended with \$?\")" Enter
wait_for "poolsim: the pool is frozen: no cell has divided since cycle 0 (50 cycles)" \
  "the terminal does not show that the pool is frozen"
pane send-keys Q
wait_for "frozen run ended with 0" "Q does not end the frozen run with exit code 0"
echo "the terminal was given back as it was found, and told of a frozen pool"
