// The report writers in process: the TSV writer's SSIM table, held in memory and past a bound
// moved to a temporary file, comes out byte for byte the same wherever the move happens, and
// a temporary file that fails never loses a line in silence.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "compare.h"
#include "platform.h"
#include "sqdiff.h"
#include "report.h"

namespace {

constexpr int FRAMES = 9;

// PSNR and SSIM, as --ssim chooses them.
const MetricChoice PSNR_SSIM = PSNR_ONLY | MetricChoice(1) << find_metric("ssim");

// Frame n of a pair; values, of the report's value_count, receive the metrics' values (PSNR's
// six, then SSIM's four).
FrameResult frame(int n, std::vector<double>& values)
{
    FrameResult f{};
    f.n = n;
    f.mse = {1.0 / n, 2.0 / n, 3.0 / n};
    for (int p = 0; p < 3; p++)
        values[size_t(p)] = f.psnr[p] = 30.0 + n + p / 8.0;
    values[3] = f.mse.y;
    values[4] = f.mse.cb;
    values[5] = f.mse.cr;
    // Every line of the SSIM table has the same length: values from 0.91 to 0.99, whose
    // decibels have two digits before the point.
    for (int p = 0; p < 4; p++)
        values[6 + size_t(p)] = 0.91 + 0.01 * ((n + p) % 9);
    f.values = values.data();
    return f;
}

PairSummary summary(const std::vector<PooledValue>& pooled)
{
    PairSummary s{};
    s.frames = FRAMES;
    for (int p = 0; p < 3; p++)
        s.avg_psnr[p] = s.total_psnr[p] = s.min_psnr[p] = 40.0;
    s.pooled = pooled.data();
    s.left_over = {Longer::neither, 0, {0, 0}};
    return s;
}

int spools_opened = 0;
int spool_fd = -1;  // the descriptor of the spool opened last, until the test looks at it

// Counts a spool opened and notes its descriptor.
FILE* opened(FILE* spool)
{
    spools_opened++;
    spool_fd = spool ? fileno(spool) : -1;
    return spool;
}

FILE* counted_spool()
{
    return opened(open_scratch_file());
}

FILE* no_spool()
{
    return opened(nullptr);
}

FILE* full_spool()
{
    return opened(fopen("/dev/full", "w+b"));
}

std::string write_only_path;

FILE* unreadable_spool()
{
    return opened(fopen(write_only_path.c_str(), "wb"));
}

#if defined(__GLIBC__)
int spool_writes = 0;  // writes asked of failing_spool

ssize_t failing_write(void*, const char*, size_t)
{
    spool_writes++;
    return -1;
}

// A temporary file each of whose writes fails (a disk that has filled up), counting them.
FILE* failing_spool()
{
    cookie_io_functions_t io{};
    io.write = failing_write;
    io.seek = [](void*, off64_t* at, int) { return *at = 0, 0; };
    return opened(fopencookie(nullptr, "w+", io));
}
#endif

#if !defined(_WIN32)
// Cuts the spool opened last to half its bytes, as another process or a full disk might.
void cut_spool()
{
    const off_t end = lseek(spool_fd, 0, SEEK_END);
    EXPECT_GT(end, 1);
    EXPECT_EQ(ftruncate(spool_fd, end / 2), 0);
}
#endif

void (*before_pair_end)() = nullptr;  // called, when set, after a pair's last frame

struct Written {
    std::string text;
    size_t most_held;  // the most bytes held in memory after a frame
    bool lost;
    int spools_left_open;  // pairs whose spool was still open when the pair had ended
};

// Two pairs of FRAMES frames with SSIM (and any other metric chosen, whose values are 0)
// through the TSV writer, into a temporary file.
Written write_pairs(size_t spool_after, FILE* (*open_spool)(), MetricChoice metrics = PSNR_SSIM)
{
    FILE* out = open_scratch_file();
    EXPECT_NE(out, nullptr);
    if (!out)
        return {};
    ReportStream report = open_report(out, ReportFormat::tsv, metrics, false);
    report.spool_after = spool_after;
    report.open_spool = open_spool;
    EXPECT_GE(report.value_count, 10);
    std::vector<double> values(size_t(report.value_count));
    const std::vector<PooledValue> pooled(values.size(), PooledValue{0, 1, 0.95, 0.95, 0.95});
    Written w{};
    report.writer->begin(report);
    FrameFormat format = make_format(16, 16, Chroma::yuv420, 8, PeakKind::full);
    for (const char* trg : {"b.yuv", "c.yuv"}) {
        report.writer->pair_start(report, "a.yuv", trg, format);
        for (int n = 1; n <= FRAMES; n++) {
            report.writer->frame(report, frame(n, values));
            w.most_held = std::max(w.most_held, report.held[0].text.size());
        }
        if (before_pair_end && spool_fd >= 0)
            before_pair_end();
        report.writer->pair_end(report, summary(pooled), nullptr);
        // Nothing is opened between the end of the pair and this look, so the descriptor
        // cannot have been taken again.
#if !defined(_WIN32)  // (Windows has no fcntl; the POSIX builds look)
        if (spool_fd >= 0 && fcntl(spool_fd, F_GETFD) != -1)
            w.spools_left_open++;
#endif
        spool_fd = -1;
    }
    report.writer->end(report);
    w.lost = report.lost;
    rewind(out);
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, out)) > 0)
        w.text.append(piece, n);
    fclose(out);
    return w;
}

}  // namespace

// With the bound out of reach, everything stays in memory and no file is opened: the table as
// it always was. At every bound around one line, a few lines and the whole table, the file is
// opened exactly when the held lines reach the bound and closed when its pair ends (a
// descriptor kept a pair would run a long walk out of them), memory never holds the bound's
// worth, and the report is byte for byte the same.
TEST(TsvSsimSpool, SameReportWhereverTheLinesMove)
{
    spools_opened = 0;
    const Written all_held = write_pairs(SIZE_MAX, counted_spool);
    ASSERT_EQ(spools_opened, 0);
    ASSERT_FALSE(all_held.lost);
    const std::string& text = all_held.text;
    const size_t table = text.find("SSIM(a.yuv, b.yuv)\n");
    ASSERT_NE(table, std::string::npos);
    const size_t first = text.find("    1\t", table);
    const size_t line = text.find('\n', first) + 1 - first;
    const std::string frame_lines = text.substr(first, FRAMES * line);
    EXPECT_EQ(frame_lines.substr(3 * line, line),
              "    4\t0.950000\t0.960000\t0.970000\t0.980000\t16.9897\n");
    EXPECT_EQ(text.compare(first + FRAMES * line, 9, "----\navg\t"), 0) << "equal line lengths";
    EXPECT_EQ(all_held.most_held, FRAMES * line);

    const size_t table_bytes = FRAMES * line;
    for (const size_t bound : {size_t(1), line - 1, line, line + 1, 3 * line - 1, 3 * line,
                               3 * line + 1, table_bytes - 1, table_bytes, table_bytes + 1}) {
        spools_opened = 0;
        const Written w = write_pairs(bound, counted_spool);
        EXPECT_EQ(w.text, text) << "bound " << bound;
        EXPECT_FALSE(w.lost) << "bound " << bound;
        EXPECT_EQ(spools_opened, bound <= table_bytes ? 2 : 0) << "bound " << bound;
        EXPECT_EQ(w.spools_left_open, 0) << "bound " << bound;
        EXPECT_LT(w.most_held, bound) << "bound " << bound;
    }
}

// A temporary file that cannot be had or written leaves the lines in memory, as they were
// before the file existed: the same report, nothing lost. One that cannot be read back would
// shorten the table: the report is then lost, and says so. Either way the file is closed.
TEST(TsvSsimSpool, FailingTemporaryFile)
{
    const std::string text = write_pairs(SIZE_MAX, counted_spool).text;

    spools_opened = 0;
    Written w = write_pairs(60, no_spool);
    EXPECT_EQ(w.text, text);
    EXPECT_FALSE(w.lost);
    EXPECT_EQ(spools_opened, 2);  // once a pair: the next pair tries again

    FILE* full = fopen("/dev/full", "wb");
    if (full) {
        fclose(full);
        spools_opened = 0;
        w = write_pairs(60, full_spool);
        EXPECT_EQ(w.text, text);
        EXPECT_FALSE(w.lost);
        EXPECT_EQ(spools_opened, 2);
        EXPECT_EQ(w.spools_left_open, 0);
    }

    write_only_path =
        (std::filesystem::temp_directory_path() / "frmcmp_report_test_spool").string();
    w = write_pairs(60, unreadable_spool);
    EXPECT_TRUE(w.lost);
    EXPECT_EQ(w.spools_left_open, 0);
    EXPECT_EQ(w.text.find("    1\t0.920000"), std::string::npos) << "no line of a lost table";
    // The tables after a lost one are not written either: the report ends there.
    w = write_pairs(60, unreadable_spool,
                    PSNR_SSIM | MetricChoice(1) << find_metric("ciede2000"));
    std::filesystem::remove(write_only_path);
    EXPECT_TRUE(w.lost);
    EXPECT_NE(w.text.find("SSIM(a.yuv, b.yuv)\n"), std::string::npos);
    EXPECT_EQ(w.text.find("ciede2000("), std::string::npos) << "a table after the lost one";

#if !defined(_WIN32)
    // One that gives back fewer bytes than were written to it: lost as well, never a table
    // with whatever the read left in its buffer.
    before_pair_end = cut_spool;
    w = write_pairs(60, counted_spool);
    before_pair_end = nullptr;
    EXPECT_TRUE(w.lost);
    EXPECT_EQ(w.spools_left_open, 0);
    EXPECT_EQ(w.text.find("    1\t0.920000"), std::string::npos) << "no line of a cut table";
#endif
#if defined(__GLIBC__)
    // A write that failed is not tried again for every line that follows (each try would
    // write all the lines held so far): one fwrite a pair, which glibc makes two writes when
    // the first fails.
    spool_writes = 0;
    w = write_pairs(60, failing_spool);
    EXPECT_EQ(w.text, text);
    EXPECT_FALSE(w.lost);
    EXPECT_GE(spool_writes, 2);
    EXPECT_LE(spool_writes, 4);
#endif
}

// The pair loop turns a table that could not be read back into a lost report: compare_pair
// returns false, so the driver stops and exits with status 1 instead of 0.
TEST(TsvSsimSpool, UnreadableTableEndsThePairAsLost)
{
    const auto dir = std::filesystem::temp_directory_path();
    const std::string ref = (dir / "frmcmp_report_test_ref.yuv").string();
    const std::string trg = (dir / "frmcmp_report_test_trg.yuv").string();
    write_only_path = (dir / "frmcmp_report_test_spool").string();
    // 8 x 8 4:2:0, 20 frames: one SSIM line a frame, more than the 1-byte bound.
    for (const std::string& path : {ref, trg}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 20 * 96; i++)
            fputc(path == ref ? i % 251 : (i * 7) % 253, f);
        fclose(f);
    }
    CompareSettings settings{};
    settings.raw.format = make_format(8, 8, Chroma::yuv420, 8, PeakKind::full);
    settings.raw.width_given = settings.raw.height_given = true;
    settings.metrics = PSNR_SSIM;
    settings.metric_options.cpu = cpu_flags();
    for (FILE* (*open_spool)() : {counted_spool, unreadable_spool}) {
        FILE* out = open_scratch_file();
        ASSERT_NE(out, nullptr);
        ReportStream report = open_report(out, ReportFormat::tsv, PSNR_SSIM, false);
        report.spool_after = 1;
        report.open_spool = open_spool;
        report.writer->begin(report);
        testing::internal::CaptureStderr();
        const bool ok = compare_pair(ref.c_str(), trg.c_str(), settings, report);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, open_spool == counted_spool);
        EXPECT_EQ(err, ok ? "" : "error - failed on reading back the SSIM table from a "
                                 "temporary file\n");
        EXPECT_EQ(report.lost, open_spool != counted_spool);
        fclose(out);
    }
    std::filesystem::remove(ref);
    std::filesystem::remove(trg);
    std::filesystem::remove(write_only_path);
}
