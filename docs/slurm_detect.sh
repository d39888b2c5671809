#!/usr/bin/env bash
# One task of a Slurm job array running ovalface-cli detect over a list of
# pictures (one path per line). Task K of N takes the K-th of N equal blocks of
# consecutive lines, so concatenating results/part-0.jsonl .. part-(N-1).jsonl
# gives the lines in list order.
#
#   mkdir -p results && sbatch --array=0-99 docs/slurm_detect.sh list.txt [detect options...]
#   for k in $(seq 0 99); do cat results/part-$k.jsonl; done > results.jsonl
#
#SBATCH --job-name=ovalface-detect
#SBATCH --cpus-per-task=2
#SBATCH --output=results/slurm-%A_%a.out
#SBATCH --error=results/slurm-%A_%a.err
set -euo pipefail

list=$1
shift
task=${SLURM_ARRAY_TASK_ID:?run as a job array}
tasks=${SLURM_ARRAY_TASK_COUNT:?run as a job array}
lines=$(wc -l < "$list")
block=$(( (lines + tasks - 1) / tasks ))
first=$(( task * block + 1 ))
last=$(( first + block - 1 ))

mkdir -p results
sed -n "${first},${last}p" "$list" |
  ovalface-cli detect --jobs "${SLURM_CPUS_PER_TASK:-1}" --from - "$@" > "results/part-$task.jsonl"
