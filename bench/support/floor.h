#pragma once
// The floor a benchmark is set against: reading a file's bytes whole.

#include <benchmark/benchmark.h>

#include <string>

#include "archive/env.h"

namespace cm::bench {

// Reads path whole on every iteration. The buffer is filled once before
// timing, so the floor is the copy of the file's bytes alone, not the first
// touch of fresh memory.
inline void ReadFloor(benchmark::State& state, const std::string& path) {
  std::string bytes;
  (void)ReadWholeFile(Env::Default(), path, &bytes);
  for (auto _ : state) {
    (void)ReadWholeFile(Env::Default(), path, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace cm::bench
