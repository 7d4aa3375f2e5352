// The installer on a 200 MB bundle: a full archive and a delta that patches
// 50 MB of it, in MB/s of bundle installed, next to `gzip -dc | tar -x` and
// `sha256sum` on the same files in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures.h"

using namespace fixture;

namespace {

// Times shell commands on one shared bundle, built on first use and kept for the whole run. Each
// install or unpack case first puts the app folder back to its pristine state, then runs its
// command and hands over only that command's seconds, so the copying stays out of the result. The
// digest cases change nothing and skip the restore. Rates come from megabytes per iteration over
// those reported seconds.
constexpr size_t kFiles = 100;
constexpr size_t kFileSize = 2 << 20;  // 100 files of 2 MiB: 200 MiB
constexpr size_t kPatched = 25;        // 50 MiB changed by the delta
// Decimal megabytes: 100 files of 2,097,152 bytes make 209.7, not 200.
constexpr double kBundleMb = double(kFiles * kFileSize) / 1e6;

struct Setup {
  // Declared first because the paths below are built from it.
  TempDir dir;
  std::string app = dir / "Kirro.app";
  std::string pristine = dir / "pristine";
  std::string archive = dir / "update.tar.gz";
  std::string delta = dir / "update.delta";
  KeyPair keys;
  Bytes archiveBytes, deltaBytes;

  Setup() {
    // A fixed seed gives the same file contents on every run. It must not be zero, since xorshift
    // would then yield only zeros.
    uint64_t x = 88172645463325252ull;
    DeltaFile d;
    for (size_t i = 0; i < kFiles; ++i) {
      // Half text-like (compresses), half noise (does not), as a bundle is.
      Bytes content(kFileSize, '\0');
      for (size_t k = 0; k < content.size(); ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Odd files take the low byte of x; even ones take one of 16 letters, a to p, so about
        // four bits a byte.
        content[k] = i % 2 ? static_cast<char>(x) : static_cast<char>('a' + (x % 16));
      }
      const std::string rel = "Contents/Resources/file" + std::to_string(i);
      writeFile(pristine + "/" + rel, content);
      if (i < kPatched) {
        Bytes changed = content;
        // One byte in every 4096 changes, so 512 in a 2 MiB file.
        for (size_t k = 0; k < changed.size(); k += 4096) changed[k] = static_cast<char>(changed[k] + 1);
        d.patched(rel, rel, content, changed);
      } else {
        d.kept(rel, rel, content);
      }
    }
    deltaBytes = d.build();
    writeFile(delta, deltaBytes);
    // The transform renames the top folder, so the archive unpacks as Kirro.app though it was
    // packed from pristine.
    sh("tar -C " + pristine + "/.. -cf - --transform s,^pristine,Kirro.app, pristine | gzip -6 > " + archive);
    archiveBytes = readFile(archive);
  }

  // Returns wall-clock seconds, shell start included. A failing command is only printed to stderr,
  // and its time is returned all the same.
  static double sh(const std::string& cmd) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void restore() const { sh("rm -rf " + app + " " + dir / "out" + " && cp -a " + pristine + " " + app); }

  double install(const Bytes& content, const std::string& file, bool isDelta) const {
    // The signature is made while the command is put together, before sh starts its clock, so
    // signing is not timed.
    std::string cmd = std::string(VANTRELL_BIN) + " -app " + app + " -file " + file + (isDelta ? " -delta" : " -archive") +
                      " -size " + std::to_string(content.size()) + " -signature " + keys.sign(content) + " -key " +
                      keys.publicKey() + " -from 1.0 -version 1.1";
    return sh(cmd);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void report(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
}

// MB/s of the bundle installed, or of the file read for the digest-only rows.
void finish(benchmark::State& state, double mb = kBundleMb) {
  // kIsRate divides the total by the reported time: three installs of 2 s each give 629.1 / 6,
  // about 105 MB/s.
  state.counters["MB/s"] = benchmark::Counter(mb * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ArchiveVantrell(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    s.restore();
    report(state, s.install(s.archiveBytes, s.archive, false));
  }
  finish(state);
}

void BM_ArchiveGzipTarAndSha256sum(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    s.restore();
    double t = Setup::sh("mkdir -p " + s.dir / "out" + " && gzip -dc " + s.archive + " | tar -x -C " + s.dir / "out");
    t += Setup::sh("sha256sum " + s.archive + " > /dev/null");
    report(state, t);
  }
  finish(state);
}

void BM_ArchiveSha256sumOnly(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) report(state, Setup::sh("sha256sum " + s.archive + " > /dev/null"));
  finish(state, double(s.archiveBytes.size()) / 1e6);
}

void BM_DeltaVantrell(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    // The delta was built against the pristine contents, so the app must hold them again before
    // each round.
    s.restore();
    report(state, s.install(s.deltaBytes, s.delta, true));
  }
  finish(state);
}

void BM_DeltaSha256sumOnly(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) report(state, Setup::sh("sha256sum " + s.delta + " > /dev/null"));
  finish(state, double(s.deltaBytes.size()) / 1e6);
}

BENCHMARK(BM_ArchiveVantrell)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveGzipTarAndSha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveSha256sumOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaVantrell)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaSha256sumOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
