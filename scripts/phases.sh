# Sourced by scripts/test.sh: runs the steps of a build as named phases and prints how long
# each took, also when one fails.

QM_PHASES=$(mktemp)
QM_STARTED=$(date +%s)

# phase <name> <command>...: runs the command as the named phase.
phase() {
  local name=$1 started status=0
  shift
  started=$(date +%s)
  "$@" || status=$?
  printf '%s\t%s\t%s\t%s\n' "$name" "$started" "$(date +%s)" "$status" >>"$QM_PHASES"
  return "$status"
}

# Prints the table: each phase's start (from the beginning of the run), its length and how
# it ended, and the whole run's length. Phases that ran side by side overlap.
print_phases() {
  local now
  now=$(date +%s)
  echo
  echo "Phases (minutes:seconds; phases that ran side by side overlap)"
  printf '  %-34s %7s %7s  %s\n' phase start took result
  sort -t "$(printf '\t')" -k2,2n "$QM_PHASES" | while IFS=$'\t' read -r name started ended status; do
    printf '  %-34s %7s %7s  %s\n' "$name" "$(minutes $((started - QM_STARTED)))" \
      "$(minutes $((ended - started)))" "$([ "$status" = 0 ] && echo ok || echo "failed ($status)")"
  done
  printf '  %-34s %7s %7s\n' "the whole run" "" "$(minutes $((now - QM_STARTED)))"
  rm -f "$QM_PHASES"
}

minutes() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}
