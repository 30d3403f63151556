#!/usr/bin/env bash
# Checks that every vector routine stays behind the one kernel registry (simd/kernels.h), where
# the tests run each of its levels: intrinsics, their headers and target attributes appear only in
# files that define a simd::KernelTable, and tests of the processor's features only in the
# registry itself (simd/kernels.h, simd/kernels.cpp). Lists the files that may hold vector code,
# then every offending line. Exit status is non-zero when there is one.
#
# A new vector routine goes into a KernelTable (plain form first, a kernel per level), in a file of
# its own or beside the routine; such a file is allowed by what it defines, with no list to edit.
#
# Usage: scripts/check_kernels.sh [DIR]     (default: the source tree this script belongs to)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

registry='^simd/kernels\.(h|cpp)$'
# Intrinsic headers, vector types and intrinsics, per-function targets (the registry's level
# attributes included), builtins of the ISA.
vector_code='#[[:space:]]*include[[:space:]]*<[a-z0-9]*intrin\.h>|arm_neon\.h|\b_mm(256|512)?_[a-z0-9_]+[[:space:]]*\(|\b__m(64|128|256|512)[id]?\b|__attribute__[[:space:]]*\(\([[:space:]]*target|\bPEREKOD_(SSSE3|AVX2|AVX512)\b|#[[:space:]]*pragma[[:space:]]+(GCC|clang)[[:space:]]+(target|attribute)|__builtin_ia32_'
# Asking the processor (or the system) what it supports.
cpu_test='__builtin_cpu_(supports|init|is)|__cpuid|\bcpuid\b|_xgetbv|IsProcessorFeaturePresent|getauxval[[:space:]]*\([[:space:]]*AT_HWCAP'

# The sources: the files git knows (tracked, or new and not ignored), else every file below here
# outside build directories.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp' '*.inc'
  else
    find . -path './build*' -prune -o -type f \
      \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) -print |
      sed 's|^\./||'
  fi
}

mapfile -t sources < <(list_sources | sort)
kernel_files=()
for f in "${sources[@]}"; do
  [[ -f $f ]] || continue
  grep -Eq 'KernelTable<' "$f" && ! [[ $f =~ $registry ]] && kernel_files+=("$f")
done
echo "check_kernels.sh: vector code is allowed in the registry (simd/kernels.h, simd/kernels.cpp)"
echo "check_kernels.sh: and in the files that define kernel tables: ${kernel_files[*]}"

bad=0
for f in "${sources[@]}"; do
  [[ -f $f ]] || continue
  if ! [[ $f =~ $registry ]]; then
    if grep -EnH "$cpu_test" "$f"; then
      echo "  ^ $f tests the processor's features: only the registry (simd/kernels.cpp) may" >&2
      bad=1
    fi
  fi
  allowed=0
  [[ $f =~ $registry ]] && allowed=1
  for k in "${kernel_files[@]}"; do [[ $f == "$k" ]] && allowed=1; done
  if ((!allowed)) && grep -EnH "$vector_code" "$f"; then
    echo "  ^ $f holds vector code outside a kernel table: give it a simd::KernelTable with a" \
      "plain form and one kernel per level (simd/kernels.h)" >&2
    bad=1
  fi
done
if ((bad)); then
  echo "check_kernels.sh: FAILED" >&2
  exit 1
fi
echo "check_kernels.sh: vector code only behind the kernel registry"
