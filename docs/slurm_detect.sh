#!/usr/bin/env bash
# One task of a Slurm job array running ovalface-cli detect (or find) over a
# list of pictures (one path per line). The array's tasks, taken in order, each
# take the next of equal blocks of consecutive lines, so concatenating their
# results/part-ID.jsonl in task order gives the lines in list order.
#
#   mkdir -p results && sbatch --array=0-99 docs/slurm_detect.sh [detect|find] list.txt [options...]
#   for k in $(seq 0 99); do cat results/part-$k.jsonl; done > results.jsonl
#
# The command is detect unless the first argument names one. The array must be
# one range (0-99, 1-50, 0-98:2; a % limit is fine); ovalface-cli must be on the
# PATH the job gets (sbatch passes the submitting shell's environment).
#
#SBATCH --job-name=ovalface-detect
#SBATCH --cpus-per-task=2
#SBATCH --output=results/slurm-%A_%a.out
#SBATCH --error=results/slurm-%A_%a.err
set -euo pipefail

command=detect
case ${1:-} in
  detect | find) command=$1; shift ;;
esac
list=${1:?usage: slurm_detect.sh [detect|find] LIST [options...]}
shift

id=${SLURM_ARRAY_TASK_ID:?run as a job array}
tasks=${SLURM_ARRAY_TASK_COUNT:?run as a job array}
min=${SLURM_ARRAY_TASK_MIN:-0}
max=${SLURM_ARRAY_TASK_MAX:-$((tasks - 1))}
step=${SLURM_ARRAY_TASK_STEP:-1}
if [ $(( (max - min) / step + 1 )) -ne "$tasks" ]; then
  echo "slurm_detect.sh: give the array as one range (A-B or A-B:STEP)" >&2
  exit 2
fi
task=$(( (id - min) / step ))

# Lines, counting a last one without a newline.
lines=$(awk 'END { print NR }' "$list")
block=$(( (lines + tasks - 1) / tasks ))
first=$(( task * block + 1 ))
last=$(( first + block - 1 ))

mkdir -p results
sed -n "${first},${last}p" "$list" |
  ovalface-cli "$command" --jobs "${SLURM_CPUS_PER_TASK:-1}" --from - "$@" > "results/part-$id.jsonl"
