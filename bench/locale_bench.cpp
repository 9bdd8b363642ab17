// Locale formatting speed. Goal: GetDateFormatW with a cached locale at most 5 us per call (release), with
// the user's overrides in the registry as the Today screen and the clock meet them. The first call of a
// locale (ICU's data read and turned into pictures) is measured beside it for scale.
#include <benchmark/benchmark.h>

#include <iterator>

#include "bench_device.h"
#include "kernel/locale.h"
#include "kernel/regutil.h"
#include "lx/nls.h"
#include "lx/registry.h"

namespace {

using lxbench::BenchDevice;

const SYSTEMTIME kDay{2026, 1, 1, 5, 9, 7, 3, 0};

// The long date of the user locale: Czech, with a short-date override so that overrides are read too.
void BM_LongDateCachedLocale(benchmark::State& state) {
    BenchDevice device;
    device.Run([&] {
        SetUserDefaultLCID(0x405);
        lx::RegWriteString(HKEY_CURRENT_USER, lx::kInternationalKey, u"sShortDate", u"d.M.yyyy");
        WCHAR buf[80];
        if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &kDay, nullptr, buf, 80) == 0)
            state.SkipWithError("no long date");
        for (auto _ : state) {
            int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &kDay, nullptr, buf, 80);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(buf);
        }
    });
}
BENCHMARK(BM_LongDateCachedLocale)->Unit(benchmark::kMicrosecond);

// A short date, an explicit picture and the short time, as the taskbar clock asks for them: three calls an
// iteration.
void BM_ShortDateTimeAndPictureCachedLocale(benchmark::State& state) {
    BenchDevice device;
    device.Run([&] {
        WCHAR buf[80];
        for (auto _ : state) {
            int n = GetDateFormatW(0x407, DATE_SHORTDATE, &kDay, nullptr, buf, 80);
            n += GetDateFormatW(0x407, 0, &kDay, u"dddd, d. MMMM yyyy", buf, 80);
            n += GetTimeFormatW(0x407, TIME_NOSECONDS, &kDay, nullptr, buf, 80);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(buf);
        }
    });
}
BENCHMARK(BM_ShortDateTimeAndPictureCachedLocale)->Unit(benchmark::kMicrosecond);

// After every registry write the cache is rebuilt from the overrides; ICU's data stays.
void BM_LongDateAfterARegistryWrite(benchmark::State& state) {
    BenchDevice device;
    device.Run([&] {
        WCHAR buf[80];
        DWORD n = 0;
        for (auto _ : state) {
            lx::RegWriteDword(HKEY_CURRENT_USER, u"Software\\Bench", u"Tick", ++n);
            benchmark::DoNotOptimize(
                GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &kDay, nullptr, buf, 80));
        }
    });
}
BENCHMARK(BM_LongDateAfterARegistryWrite)->Unit(benchmark::kMicrosecond);

// A locale's data read from ICU the first time: once per locale and process.
void BM_LocaleDataFromIcu(benchmark::State& state) {
    // Locales the other benchmarks do not touch, so that each is read fresh.
    static const LCID kLocales[] = {0x410, 0x411, 0x412, 0x413, 0x416, 0x41D, 0x41F};
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each locale once: later rounds would find the data kept.
        if (i == std::size(kLocales)) {
            state.ResumeTiming();
            state.SkipWithError("ran out of fresh locales");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(lx::LocaleDataFor(kLocales[i++]));
    }
}
BENCHMARK(BM_LocaleDataFromIcu)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
