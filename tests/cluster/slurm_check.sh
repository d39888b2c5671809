#!/usr/bin/env bash
# Runs docs/slurm_detect.sh as real Slurm job arrays on a one-machine cluster
# this script starts itself: munged with a throw-away key, slurmctld and slurmd
# on 127.0.0.1 at free ports, everything (configuration, state, logs, sockets,
# pid files) in one temporary folder. Each array's merged parts must equal one
# ovalface-cli process over the whole list. Every daemon is stopped by its pid
# on the way out, also after a failure.
# Exits 77 (skipped) when not root or the Slurm/munge programs are missing.
# Usage: tests/cluster/slurm_check.sh OVALFACE_CLI
set -uo pipefail
cli=$(realpath "$1")
script=$(realpath "$(dirname "$0")/../../docs/slurm_detect.sh")
samples=$(realpath "$(dirname "$0")/../../samples")
export PATH="$(dirname "$cli"):$PATH:/usr/sbin:/sbin"

[ "$(id -u)" -eq 0 ] || { echo "skipped: slurmd must run as root"; exit 77; }
for tool in munged mungekey munge slurmctld slurmd sbatch squeue scontrol sinfo scancel; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# munged wants every folder above its socket open to all.
work=$(mktemp -d /tmp/ovalface-slurm.XXXXXX)
chmod 755 "$work"
export SLURM_CONF=$work/slurm.conf  # also keeps the clients off DNS lookups
daemons=()  # "name pid", in start order
jobs_submitted=()

stop() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() {
  local status=$?
  if [ ${#jobs_submitted[@]} -gt 0 ] && [ ${#daemons[@]} -ge 3 ]; then
    timeout 10 scancel "${jobs_submitted[@]}" 2>/dev/null
    for _ in $(seq 50); do
      [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  local i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop "${daemons[i]#* }"; done
  wait 2>/dev/null
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in munged.log slurmctld.log slurmd.log; do
      [ -f "$work/$log" ] && { echo "--- last lines of $log"; tail -n 15 "$work/$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $1 tenths of a second for the command after it to succeed.
await() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    port_free "$port" && port_free "$((port + 1))" && { echo "$port"; return; }
  done
}

# --- the cluster -------------------------------------------------------------
mkdir -m 755 "$work/munge"
mkdir "$work/state" "$work/spool" "$work/run"
mungekey --create --keyfile="$work/munge.key" --bits=1024 || fail "mungekey failed"
munged --foreground --socket="$work/munge/socket" --key-file="$work/munge.key" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munged.seed" >"$work/munged.out" 2>&1 &
daemons+=("munged $!")
await 100 munge --socket="$work/munge/socket" --no-input ||
  fail "munged did not start: $(cat "$work/munged.out")"

host=$(hostname -s)
port=$(free_port)
# The daemons listen on every interface unless told to bind to the address the
# host name resolves to: do that where it is 127.0.0.1.
bind_option=""
if [ "$(getent hosts "$host" | awk '{ print $1; exit }')" = 127.0.0.1 ]; then
  bind_option=CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
fi
: >"$work/plugstack.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=ovalface
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
PlugStackConfig=$work/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
# Start the next task as soon as one ends (by default up to 3 s later).
SchedulerParameters=batch_sched_delay=0,sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
# Eight CPUs whatever the machine has, so that four of the script's two-CPU
# tasks run at once: their pictures are small.
SlurmdParameters=config_overrides
$bind_option
NodeName=$host NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=10 State=UP
EOF
slurmctld -D -c -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
daemons+=("slurmctld $!")
slurmd -D -N "$host" -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
daemons+=("slurmd $!")
node_idle() { [ "$(sinfo -h -N -o %t)" = idle ]; }
await 300 node_idle || fail "the node did not come up: $(sinfo -N 2>&1)"

# --- the pictures ------------------------------------------------------------
# Five different 320 x 240 pictures (the sample and four of its maps), a larger
# one with a space in its name and a picture that fails; the list of 13 repeats
# names and ends without a newline (an array of 3 loses it when that last line
# is not counted).
cd "$work/run" || exit 1
face=$samples/astronaut_face_320x240.bmp
ovalface-cli convert "$face" -o a.bmp >/dev/null || fail "convert failed"
for map in edges bw hsv crcb; do
  ovalface-cli "$map" "$face" -o "$map.bmp" >/dev/null || fail "$map failed"
done
ovalface-cli convert "$samples/astronaut_512x512.bmp" -o "large one.bmp" >/dev/null || fail "convert failed"
echo "not a picture" >broken.bmp
printf '%s\n' a.bmp edges.bmp "large one.bmp" bw.bmp broken.bmp hsv.bmp crcb.bmp \
  edges.bmp a.bmp bw.bmp "large one.bmp" crcb.bmp >list.txt
printf 'hsv.bmp' >>list.txt

# --- the arrays --------------------------------------------------------------
# name | array | script arguments (before the list) | ovalface-cli options
cases=(
  "detect, tasks 0-4|0-4|detect|--min 16 --max 20"
  "detect by default, tasks 3-9 step 3|3-9:3||--min 18 --max 22"
  "more tasks than blocks, at most 4 at once|0-8%4||"
  "find, tasks 1-3|1-3|find|--faces 2"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name array command options <<<"$entry"
  read -ra opts <<<"$options"
  # find's quick template detector, named where the build has a choice of them.
  if [ "$command" = find ] && ovalface-cli --help 2>&1 | grep -q -- --detector; then
    opts+=(--detector template)
  fi
  rm -rf results
  mkdir results
  started=$SECONDS
  job=$(sbatch --parsable --array="$array" "$script" $command list.txt "${opts[@]}" 2>&1) ||
    fail "$name: sbatch failed: $job"
  job=${job%%;*}
  jobs_submitted+=("$job")
  job_done() { [ -z "$(squeue -h -j "$job" -t PD,CF,R,CG -o %i)" ]; }
  await 450 job_done || fail "$name: job $job did not end in 45 s: $(squeue -j "$job" 2>&1)"

  range=${array%\%*}
  IFS=- read -r first last <<<"${range%:*}"
  step=1
  [[ $range == *:* ]] && step=${range#*:}
  ids=$(seq "$first" "$step" "$last")
  : >merged.jsonl
  : >merged.err
  problems=()
  for id in $ids; do
    [ -f "results/part-$id.jsonl" ] || problems+=("task $id wrote no part")
    cat "results/part-$id.jsonl" >>merged.jsonl 2>/dev/null
    cat "results/slurm-${job}_$id.err" >>merged.err 2>/dev/null
  done
  ovalface-cli ${command:-detect} "${opts[@]}" --from list.txt >one.jsonl 2>one.err
  lines=$(wc -l <one.jsonl)
  [ "$lines" -eq 12 ] || problems+=("one process printed $lines lines, expected 12")
  cmp -s merged.jsonl one.jsonl || problems+=("merged parts differ from one process:
$(diff merged.jsonl one.jsonl | head -n 20)")
  grep -qxF "broken.bmp: Bitmap image is not valid" merged.err ||
    problems+=("no failure line for broken.bmp in the .err files: $(cat merged.err)")
  # Only the task holding broken.bmp fails (ovalface-cli's exit status 1).
  states=$(squeue -h -j "$job" -t all -o '%K %T' | sort -n | tr '\n' ' ')
  failed=$(grep -o '[0-9]* FAILED' <<<"$states" | wc -l)
  [ "$failed" -eq 1 ] || problems+=("task states $states: expected one FAILED")
  [ "$(grep -o '[0-9]* COMPLETED' <<<"$states" | wc -l)" -eq $(($(wc -w <<<"$ids") - 1)) ] ||
    problems+=("task states $states: expected the others COMPLETED")
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s (job %s):\n' "$name" "$job"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok: $name, job $job, $(wc -w <<<"$ids") tasks, $((SECONDS - started)) s"
  fi
done

# An array that is not one range has no block order: every task refuses it
# rather than leaving lines out.
rm -rf results
mkdir results
job=$(sbatch --parsable --array=0,1,3 "$script" list.txt 2>&1) || fail "sbatch failed: $job"
job=${job%%;*}
jobs_submitted+=("$job")
await 450 job_done || fail "job $job did not end in 45 s"
states=$(squeue -h -j "$job" -t all -o '%K %T' | sort -n | tr '\n' ' ')
refused=$(cat results/slurm-"${job}"_*.err 2>/dev/null | grep -cxF "slurm_detect.sh: give the array as one range (A-B or A-B:STEP)")
if [ "$states" != "0 FAILED 1 FAILED 3 FAILED " ] || [ "$refused" -ne 3 ] || ls results/part-* >/dev/null 2>&1; then
  failures=$((failures + 1))
  echo "FAIL: array 0,1,3: task states $states, $refused refusals, parts: $(ls results)"
else
  echo "ok: array 0,1,3 refused by each task"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all Slurm arrays match one process"
