# Sourced, not run, by the benchmark scripts that start simulated DVRs: a temporary folder
# ($work) and the simulators started into `sim_pids`, all gone on exit however the script ends.
#
#   . bench/simulators.sh NAME
work=$(mktemp -d "/tmp/dvrfetch-${1:?usage: . bench/simulators.sh NAME}.XXXXXX")
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
