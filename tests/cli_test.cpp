// The command line, end to end: option forms, validation messages, help text, exit status.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "driver.h"
#include "tool_runner.h"

namespace {

// What standard output should hold for the run.
enum class Report {
    none,         // nothing: the command line was refused
    one_frame,    // pair (A, B) read as 4 x 2 frames: one frame line
    no_frames,    // pair (A, B) read with a frame larger than the files: no frame line
    help,         // the help text, asked for
    version,      // "frmcmp VERSION"
};

struct OptionCase {
    const char* what;
    std::vector<std::string> args;  // "A", "B", "C" stand for the scratch files
    Report report;
    std::string err;  // standard error before any help text
    bool help;        // whether the help text follows
    int status;
};

const std::string ONE_FRAME_LINE = "    1\t99.9900\t99.9900\t99.9900\n";

std::string pair_report(const std::string& a, const std::string& b, const std::string& lines,
                        const std::string& avg)
{
    return "SNR(" + a + ", " + b + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n" + lines + "----\n" +
           "avg\t" + avg + "\t" + avg + "\t" + avg + "\ntotal\t99.9900\t99.9900\t99.9900\n----\n\n";
}

const std::vector<OptionCase> OPTION_CASES = {
    {"no arguments", {}, Report::none, "", true, 1},
    {"a single file", {"A"}, Report::none, "", true, 1},
    {"a lone -w is the last argument, not an option", {"-w"}, Report::none, "", true, 1},
    {"attached value needs a following argument", {"-w351"}, Report::none, "", true, 1},
    {"separate value is read as an option", {"-w", "351"}, Report::none,
     "error - invalid width=351\n", true, 1},
    {"attached values", {"-w4", "-h2", "A", "B"}, Report::one_frame, "", false, 0},
    {"separate values", {"-w", "4", "-h", "2", "A", "B"}, Report::one_frame, "", false, 0},
    {"an odd last file is ignored", {"-w", "4", "-h", "2", "A", "B", "C"}, Report::one_frame, "",
     false, 0},
    {"the last repeated option counts", {"-w", "8", "-h2", "-w", "4", "A", "B"},
     Report::one_frame, "", false, 0},
    {"leading blanks, a plus sign and trailing text", {"-w", " \t+4px", "-h", "\n2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"a vertical tab and a form feed before the values", {"-w", "\v4", "-h", "\f2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"carriage returns before the values", {"-w", "\r\r4", "-h", "\r2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"other control characters are not white space", {"-w", "\b4", "-h", "2", "A", "B"},
     Report::none, "error - invalid width=0\n", true, 1},
    // An attached value is whatever follows the letter: white space, or any other byte.
    {"a space before an attached value", {"-w 4", "-h\t2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"a byte above 0x7f as an attached value", {"-w\xff", "4", "-h2", "A", "B"}, Report::none,
     "error - invalid width=0\n", true, 1},
    {"values wrap modulo 2^32", {"-w", "4294967300", "-h", "2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"values far beyond 64 bits still wrap modulo 2^32",
     {"-w", "18446744073709551620", "-h", "340282366920938463463374607431768211458", "A", "B"},
     Report::one_frame, "", false, 0},
    {"defaults are 720 x 480", {"A", "B"}, Report::no_frames, "", false, 0},
    {"largest width", {"-w", "32768", "-h", "2", "A", "B"}, Report::no_frames, "", false, 0},
    {"largest height", {"-w", "2", "-h", "32768", "A", "B"}, Report::no_frames, "", false, 0},
    {"unknown letter", {"-x", "A", "B"}, Report::none, "error - unknown option '-x' is specified\n",
     true, 1},
    {"options are lower case", {"-W", "4", "A", "B"}, Report::none,
     "error - unknown option '-W' is specified\n", true, 1},
    {"the height too", {"-H", "4", "A", "B"}, Report::none,
     "error - unknown option '-H' is specified\n", true, 1},
    {"a long option is named whole", {"--w", "A", "B"}, Report::none,
     "error - unknown option '--w' is specified\n", true, 1},
    {"a bare double hyphen", {"--", "A", "B"}, Report::none,
     "error - unknown option '--' is specified\n", true, 1},
    {"three hyphens", {"---", "A", "B"}, Report::none,
     "error - unknown option '---' is specified\n", true, 1},
    {"a lone hyphen names its terminating NUL", {"-", "A", "B"}, Report::none,
     std::string("error - unknown option '-") + '\0' + "' is specified\n", true, 1},
    {"an unknown last argument is never read", {"-x"}, Report::none, "", true, 1},
    {"an unknown option after a value is the last argument", {"-w", "352", "-x"}, Report::none,
     "", true, 1},
    {"nothing after an unknown option is validated", {"-w", "3", "-x", "A", "B"}, Report::none,
     "error - unknown option '-x' is specified\n", true, 1},
    {"both dimensions invalid, width first", {"-w", "351", "-h", "289", "A", "B"}, Report::none,
     "error - invalid width=351\nerror - invalid height=289\n", true, 1},
    {"above the largest width", {"-w", "32770", "A", "B"}, Report::none,
     "error - invalid width=32770\n", true, 1},
    {"negative height", {"-h", "-2", "A", "B"}, Report::none, "error - invalid height=-2\n", true,
     1},
    {"zero width", {"-w", "0", "A", "B"}, Report::none, "error - invalid width=0\n", true, 1},
    {"zero height", {"-h0", "A", "B"}, Report::none, "error - invalid height=0\n", true, 1},
    {"text without digits reads as 0", {"-w", "abc", "A", "B"}, Report::none,
     "error - invalid width=0\n", true, 1},
    {"a following option is read as a value", {"-h", "-w", "A", "B"}, Report::none,
     "error - invalid height=0\n", true, 1},
    {"wrapping into the negative range", {"-w", "2147483648", "A", "B"}, Report::none,
     "error - invalid width=-2147483648\n", true, 1},
    {"options without any file", {"-w", "4", "-h", "2"},
     Report::none, "", true, 1},

    // Long options. The 12-byte files hold one frame of each of these layouts.
    {"4:4:4, 2 x 2", {"--pix-fmt", "yuv444p", "-w2", "-h2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"an attached value", {"--pix-fmt=yuv444p", "-w2", "-h2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"4:2:2 takes an odd height", {"--pix-fmt", "yuv422p", "-w", "2", "-h", "3", "A", "B"},
     Report::one_frame, "", false, 0},
    {"10 bits, 2 x 2", {"-w2", "--pix-fmt", "yuv420p10le", "-h2", "A", "B"}, Report::one_frame,
     "", false, 0},
    {"4:4:4 takes odd sizes", {"--pix-fmt", "yuv444p", "-w", "3", "-h", "1", "A", "B"},
     Report::one_frame, "", false, 0},
    {"the last --pix-fmt counts", {"--pix-fmt", "yuv444p16le", "--pix-fmt", "yuv444p", "-w2",
                                   "-h2", "A", "B"}, Report::one_frame, "", false, 0},
    {"both peaks and every format", {"--peak", "scaled", "--peak=full", "--format", "json",
                                     "--format=tsv", "-w4", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    // Metrics: --metric takes libvmaf's names, PSNR is always measured; --aom-ctc a version.
    {"PSNR chosen by name is the plain report", {"--metric", "psnr", "-w4", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"a name twice", {"--metric=psnr,psnr", "-w4", "-h2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"an unknown metric", {"--metric", "psnr,vmaf", "A", "B"}, Report::none,
     "error - unknown metric 'vmaf'\n", true, 1},
    {"metric names are lower case", {"--metric", "PSNR", "A", "B"}, Report::none,
     "error - unknown metric 'PSNR'\n", true, 1},
    {"a metric name must be whole", {"--metric", "ssi", "A", "B"}, Report::none,
     "error - unknown metric 'ssi'\n", true, 1},
    {"an empty name between commas", {"--metric=psnr,,ssim", "A", "B"}, Report::none,
     "error - unknown metric ''\n", true, 1},
    {"an empty name after the last comma", {"--metric", "ssim,", "A", "B"}, Report::none,
     "error - unknown metric ''\n", true, 1},
    {"no metric at all", {"--metric=", "A", "B"}, Report::none,
     "error - no value given for '--metric'\n", true, 1},
    {"an unknown AOM CTC version", {"--aom-ctc", "v5.0", "A", "B"}, Report::none,
     "error - unknown AOM CTC version 'v5.0' (v6.0 or v7.0)\n", true, 1},
    {"a version must be whole", {"--aom-ctc=v6", "A", "B"}, Report::none,
     "error - unknown AOM CTC version 'v6' (v6.0 or v7.0)\n", true, 1},
    {"a version must not run on", {"--aom-ctc", "v7.00", "A", "B"}, Report::none,
     "error - unknown AOM CTC version 'v7.00' (v6.0 or v7.0)\n", true, 1},
    {"4:2:2 needs an even width", {"--pix-fmt", "yuv422p", "-w", "3", "-h", "2", "A", "B"},
     Report::none, "error - invalid width=3\n", true, 1},
    {"4:2:0 at 10 bits needs even sizes", {"--pix-fmt", "yuv420p10le", "-w", "4", "-h", "3",
                                           "A", "B"},
     Report::none, "error - invalid height=3\n", true, 1},
    {"4:4:4 still refuses zero and too large",
     {"--pix-fmt", "yuv444p", "-w", "0", "-h", "32769", "A", "B"}, Report::none,
     "error - invalid width=0\nerror - invalid height=32769\n", true, 1},
    {"an unknown pixel format", {"--pix-fmt", "yuv411p", "A", "B"}, Report::none,
     "error - unknown pixel format 'yuv411p'\n", true, 1},
    {"pixel formats are lower case", {"--pix-fmt=YUV420P", "A", "B"}, Report::none,
     "error - unknown pixel format 'YUV420P'\n", true, 1},
    {"big-endian samples are not read", {"--pix-fmt", "yuv420p10be", "A", "B"}, Report::none,
     "error - unknown pixel format 'yuv420p10be'\n", true, 1},
    {"an empty attached value", {"--pix-fmt=", "A", "B"}, Report::none,
     "error - no value given for '--pix-fmt'\n", true, 1},
    {"an empty separate value", {"--peak", "", "A", "B"}, Report::none,
     "error - no value given for '--peak'\n", true, 1},
    {"an unknown peak", {"--peak", "half", "A", "B"}, Report::none,
     "error - unknown peak 'half' (full or scaled)\n", true, 1},
    {"an unknown report format", {"--format=html", "A", "B"}, Report::none,
     "error - unknown report format 'html' (tsv, csv, json or xml)\n", true, 1},
    {"nothing after a wrong value is read", {"--format", "XML", "-x", "A", "B"}, Report::none,
     "error - unknown report format 'XML' (tsv, csv, json or xml)\n", true, 1},
    {"a long option takes the last argument as its value", {"--pix-fmt", "yuv444p"},
     Report::none, "", true, 1},
    {"and checks it", {"--pix-fmt", "bogus"}, Report::none,
     "error - unknown pixel format 'bogus'\n", true, 1},
    {"the last argument alone is never a long option", {"--pix-fmt"}, Report::none, "", true, 1},
    {"a long option that does not exist", {"--fromat", "csv", "A", "B"},
     Report::none, "error - unknown option '--fromat' is specified\n", true, 1},
    {"flags take no value", {"--ssim=1", "A", "B"}, Report::none,
     "error - unknown option '--ssim=1' is specified\n", true, 1},
    {"a name must be whole", {"--pix-fmtx=yuv444p", "A", "B"}, Report::none,
     "error - unknown option '--pix-fmtx=yuv444p' is specified\n", true, 1},
    {"a name and its value in one argument, with a space", {"--format csv", "A", "B"},
     Report::none, "error - unknown option '--format csv' is specified\n", true, 1},
    {"a flag and a space", {"--ssim ", "A", "B"}, Report::none,
     "error - unknown option '--ssim ' is specified\n", true, 1},

    // Counts of frames: plain digits from 0 to 2^64 - 1, checked before any file is opened.
    // The files hold one 4 x 2 frame: skipping it leaves none, --frames 0 is no limit.
    {"skip nothing", {"--skip-ref", "0", "--skip-trg=0", "-w4", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"skip the reference's only frame", {"--skip-ref", "1", "-w4", "-h2", "A", "B"},
     Report::no_frames, "", false, 0},
    {"skip the target's only frame", {"--skip-trg=1", "-w4", "-h2", "A", "B"},
     Report::no_frames, "", false, 0},
    {"the largest count, past the end", {"--skip-trg", "18446744073709551615", "-w4", "-h2",
                                         "A", "B"},
     Report::no_frames, "", false, 0},
    {"leading zeros do not overflow", {"--skip-ref", "000000000000000000000000001", "-w4",
                                       "-h2", "A", "B"},
     Report::no_frames, "", false, 0},
    {"at most one frame", {"--frames", "1", "-w4", "-h2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"--frames 0 compares all", {"--frames=0", "-w4", "-h2", "A", "B"}, Report::one_frame, "",
     false, 0},
    {"the largest limit", {"--frames", "18446744073709551615", "-w4", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"the last repeated count counts", {"--skip-ref", "1", "--skip-ref", "0", "-w4", "-h2", "A",
                                        "B"},
     Report::one_frame, "", false, 0},
    {"one past the largest count", {"--frames", "18446744073709551616", "A", "B"}, Report::none,
     "error - invalid frame count '18446744073709551616' for '--frames' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"a last digit past the largest count", {"--skip-ref=18446744073709551619", "A", "B"},
     Report::none,
     "error - invalid frame count '18446744073709551619' for '--skip-ref' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"far beyond 64 bits", {"--skip-trg", "340282366920938463463374607431768211456", "A", "B"},
     Report::none,
     "error - invalid frame count '340282366920938463463374607431768211456' for '--skip-trg' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"a negative count", {"--skip-ref", "-1", "A", "B"}, Report::none,
     "error - invalid frame count '-1' for '--skip-ref' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"a plus sign", {"--skip-trg", "+1", "A", "B"}, Report::none,
     "error - invalid frame count '+1' for '--skip-trg' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"a leading blank", {"--frames", " 1", "A", "B"}, Report::none,
     "error - invalid frame count ' 1' for '--frames' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"trailing text", {"--frames=12x", "A", "B"}, Report::none,
     "error - invalid frame count '12x' for '--frames' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"no digits", {"--skip-ref", "ten", "A", "B"}, Report::none,
     "error - invalid frame count 'ten' for '--skip-ref' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"hexadecimal is not read", {"--skip-ref", "0x10", "A", "B"}, Report::none,
     "error - invalid frame count '0x10' for '--skip-ref' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"an empty count", {"--skip-trg=", "A", "B"}, Report::none,
     "error - no value given for '--skip-trg'\n", true, 1},
    {"nothing after a wrong count is read", {"--frames", "1.5", "-x", "A", "B"}, Report::none,
     "error - invalid frame count '1.5' for '--frames' "
     "(0 to 18446744073709551615 in plain digits)\n", true, 1},
    {"a name must be whole here too", {"--frame", "1", "A", "B"}, Report::none,
     "error - unknown option '--frame' is specified\n", true, 1},

    {"a name cut short", {"--pix-fm", "yuv444p", "A", "B"}, Report::none,
     "error - unknown option '--pix-fm' is specified\n", true, 1},
    {"a name with a letter after it", {"--framesX", "1", "A", "B"}, Report::none,
     "error - unknown option '--framesX' is specified\n", true, 1},
    {"a name with a dash after it", {"--peak-full", "A", "B"}, Report::none,
     "error - unknown option '--peak-full' is specified\n", true, 1},
    {"a name with its last letter wrong", {"--frameX", "1", "A", "B"}, Report::none,
     "error - unknown option '--frameX' is specified\n", true, 1},
    {"an unknown long option before a valid one", {"--x", "--ssim", "A", "B"}, Report::none,
     "error - unknown option '--x' is specified\n", true, 1},
    {"ffmpeg's full-range name", {"--pix-fmt", "yuvj444p", "-w2", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"ffmpeg's native-endian name", {"--pix-fmt=yuv420p10", "-w2", "-h2", "A", "B"},
     Report::one_frame, "", false, 0},
    {"a full-range name keeps the layout's rules", {"--pix-fmt", "yuvj420p", "-w3", "A", "B"},
     Report::none, "error - invalid width=3\n", true, 1},
    {"--help alone", {"--help"}, Report::help, "", false, 0},
    {"--help after options, before files", {"-w4", "--help", "A", "B"}, Report::help, "", false,
     0},
    {"--help is read before a later wrong option", {"--help", "-x"}, Report::help, "", false, 0},
    {"an earlier wrong option is read first", {"-x", "--help"}, Report::none,
     "error - unknown option '-x' is specified\n", true, 1},
    {"--help as a value is a value", {"-w", "--help", "A", "B"}, Report::none,
     "error - invalid width=0\n", true, 1},
    {"--version", {"--version"}, Report::version, "", false, 0},
    {"--version before files", {"--version", "A", "B"}, Report::version, "", false, 0},
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.what;
}

class OptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, OutputErrorsAndStatus)
{
    const OptionCase& c = GetParam();
    ScratchDir dir;
    const std::vector<uint8_t> frame(12, 9);  // one 4 x 2 frame
    const std::string a = dir.file("a.yuv", frame), b = dir.file("b.yuv", frame),
                      cpath = dir.file("c.yuv", frame);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "A" ? a : arg == "B" ? b : arg == "C" ? cpath : arg);

    const ToolResult r = run_tool(args);

    std::string out;
    if (c.report == Report::one_frame)
        out = pair_report(a, b, ONE_FRAME_LINE, "99.9900");
    else if (c.report == Report::no_frames)
        out = pair_report(a, b, "", nan_text());
    else if (c.report == Report::help)
        out = HELP;
    else if (c.report == Report::version)
        out = "frmcmp " FRMCMP_VERSION "\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, c.err + (c.help ? HELP : ""));
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionTable, testing::ValuesIn(OPTION_CASES),
                         [](const testing::TestParamInfo<OptionCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

// Arguments after the first file path are file paths, whatever they look like: here the
// second pair is (-w, 352), whose reference cannot be opened, and the third (--help,
// --version). The walk still succeeds.
TEST(Driver, OptionsAfterTheFirstFileAreFiles)
{
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", {}), b = dir.file("b.yuv", {});
    const ToolResult r = run_tool({"-w", "4", "-h", "2", a, b, "-w", "352", "--help",
                                   "--version", a, "--help"});
    EXPECT_EQ(r.out, pair_report(a, b, "", nan_text()));
    EXPECT_EQ(r.err, "error - failed on _open(-w) [ref]\nerror - failed on _open(--help) [ref]\n"
                     "error - failed on _open(--help) [trg]\n");
    EXPECT_EQ(r.status, 0);
}

// The CSV report's columns stay what scripts read, with and without --ssim: the pooled and
// whole-pair columns come only with --metric or --aom-ctc.
TEST(Driver, CsvColumnsWithoutMetricOptions)
{
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", std::vector<uint8_t>(96, 7));
    const std::string b = dir.file("b.yuv", std::vector<uint8_t>(96, 9));
    const std::string psnr =
        "kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr,"
        "frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,"
        "psnr_yuv,min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr,";
    const std::string tail = "longer,extra_frames,partial_ref,partial_trg,error\n";
    const struct {
        std::vector<std::string> options;
        std::string header;
    } cases[] = {
        {{}, psnr + tail},
        {{"--ssim"}, std::string(psnr).replace(psnr.find("frames,"), 0,
                                              "ssim_y,ssim_cb,ssim_cr,ssim_all,") +
                         "avg_ssim_y,avg_ssim_cb,avg_ssim_cr,avg_ssim_all," + tail},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-w", "8", "-h", "8", "--format", "csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {a, b});
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.header);
        // Every line has the header's number of fields.
        const auto fields = [](const std::string& line) {
            return std::count(line.begin(), line.end(), ',');
        };
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_EQ(fields(r.out.substr(at, end - at + 1)), fields(c.header));
    }
    // --metric psnr chooses nothing more than PSNR, yet brings the pooled values as every
    // --metric does; JSON separates the whole pair's values (APSNR) as it does the others.
    const ToolResult csv = run_tool({"-w", "8", "-h", "8", "--metric", "psnr", "--format", "csv", a, b});
    EXPECT_NE(csv.out.find(",psnr_y_min,psnr_y_max,psnr_y_mean,psnr_y_harmonic_mean,"),
              std::string::npos);
    EXPECT_NE(csv.out.find(",apsnr_y,apsnr_cb,apsnr_cr,longer,"), std::string::npos);
    const ToolResult json = run_tool({"-w", "8", "-h", "8", "--aom-ctc", "v6.0", "--format", "json", a, b});
    const size_t aggregate = json.out.find("\"aggregate\": {\"apsnr_y\": ");
    ASSERT_NE(aggregate, std::string::npos) << json.out;
    EXPECT_NE(json.out.find(", \"apsnr_cb\": ", aggregate), std::string::npos);
    EXPECT_NE(json.out.find(", \"apsnr_cr\": ", aggregate), std::string::npos);
}

// The size of the output buffer that the C library gives a stream on fd.
size_t output_buffer_size(int fd)
{
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_blksize > 0 ? size_t(st.st_blksize) : BUFSIZ;
}

// Writes a 2 x 2 sequence whose report, compared with itself, fills an output buffer of the
// given size up to its last frame line, so that the summary is where a loss shows; returns
// its path, or "" when no such sequence exists.
std::string sequence_lost_at_summary(const ScratchDir& dir, size_t buffer)
{
    const std::string line = "    1\t99.9900\t99.9900\t99.9900\n";
    const std::string path = dir / "s.yuv";
    const size_t head = ("SNR(" + path + ", " + path + ")\n").size() +
                        std::string("frm\tY SNR\tCb SNR\tCr SNR\n----\n").size();
    const size_t frames = (buffer - head) / line.size();
    if (frames >= 10000)  // five-character frame numbers, as line assumes
        return "";
    return dir.file("s.yuv", std::vector<uint8_t>(6 * frames, 5));
}

// A report that cannot be written is a failure, never a silent success: the message comes
// once, and from the failure on no further pair is opened, read or reported (a missing file
// would print an open error, a directory a read error). The status is 1.
TEST(Driver, ReportThatCannotBeWritten)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "this system has no /dev/full";
    ScratchDir dir;
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const size_t buffer = output_buffer_size(full);
    const std::string message = "error - failed on writing to standard output\n";
    const std::string missing = dir / "missing.yuv";
    const std::vector<std::string> later = {missing, dir.path, dir.path, "/dev/null",
                                            "/dev/null", dir.path};

    // 400 frames of 2 x 2 make a table far larger than the output buffer: the failure shows
    // in the middle of the first pair's table.
    const std::string big = dir.file("big.yuv", std::vector<uint8_t>(6 * 400, 5));
    const std::string at_summary_path = sequence_lost_at_summary(dir, buffer);
    ASSERT_FALSE(at_summary_path.empty());
    // A report small enough that it fails only at the final flush.
    const std::string small = dir.file("small.yuv", std::vector<uint8_t>(6, 5));

    for (const std::string& path : {big, at_summary_path, small}) {
        std::vector<std::string> args = {"-w2", "-h2", path, path};
        args.insert(args.end(), later.begin(), later.end());
        const ToolResult r = run_tool(args, {.stdout_fd = full});
        EXPECT_EQ(r.err, message) << path;
        EXPECT_EQ(r.status, 1) << path;
    }
    // The help text too.
    const ToolResult help = run_tool({"--help"}, {.stdout_fd = full});
    EXPECT_EQ(help.err, message);
    EXPECT_EQ(help.status, 1);
    close(full);

    // A closed standard output.
    std::vector<std::string> args = {"-w2", "-h2", big, big};
    args.insert(args.end(), later.begin(), later.end());
    ToolResult r = run_tool(args, {.stdout_fd = -2});
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.status, 1);

    // Nothing to write but the help text: standard output is not involved.
    r = run_tool({"-w2"}, {.stdout_fd = -2});
    EXPECT_EQ(r.err, HELP);
    EXPECT_EQ(r.status, 1);

    // Help and version asked for are answers on standard output, lost like a report.
    for (const char* option : {"--help", "--version"}) {
        r = run_tool({option}, {.stdout_fd = -2});
        EXPECT_EQ(r.err, message) << option;
        EXPECT_EQ(r.status, 1) << option;
    }
}

// A write error that the file system reports only when standard output is closed (NFS,
// quotas) is a lost report like any other: here close() on descriptor 1 fails with EIO.
TEST(Driver, WriteErrorReportedAtClose)
{
    if (const char* why = why_nothing_can_be_preloaded())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", std::vector<uint8_t>(12, 9));
    ToolResult r = run_tool({"-w4", "-h2", a, a}, {.preload = FAILING_CLOSE_PATH});
    EXPECT_EQ(r.out, pair_report(a, a, ONE_FRAME_LINE, "99.9900"));
    EXPECT_EQ(r.err, "error - failed on writing to standard output\n");
    EXPECT_EQ(r.status, 1);

    // A command-line error keeps its own status and message.
    r = run_tool({"-x", a, a}, {.preload = FAILING_CLOSE_PATH});
    EXPECT_EQ(r.err, "error - unknown option '-x' is specified\n" + std::string(HELP));
    EXPECT_EQ(r.status, 1);
}

// Without -w and -h a frame is 720 x 480: a file of exactly one such frame gives one frame
// line, whose Cb and Cr columns show where the planes begin. Any other default size reads no
// whole frame, or reads the planes at the wrong places, or (480 x 720) names another format.
TEST(Driver, DefaultSizeIs720x480)
{
    ScratchDir dir;
    constexpr size_t luma = 720 * 480, chroma = luma / 4;
    std::vector<uint8_t> trg(luma + 2 * chroma, 0);
    std::fill(trg.begin() + luma, trg.begin() + luma + chroma, 1);  // Cb error 1
    std::fill(trg.begin() + luma + chroma, trg.end(), 2);           // Cr error 4
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(trg.size(), 0));
    const std::string target = dir.file("trg.yuv", trg);
    const ToolResult r = run_tool({ref, target});
    EXPECT_EQ(r.out, "SNR(" + ref + ", " + target + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n" +
                         "    1\t99.9900\t48.1308\t42.1102\n----\n" +
                         "avg\t99.9900\t48.1308\t42.1102\ntotal\t99.9900\t48.1308\t42.1102\n" +
                         "----\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // 480 x 720 holds as many bytes in each plane: only the format says which it is.
    const ToolResult json = run_tool({"--format", "json", ref, target});
    EXPECT_NE(json.out.find("\"format\": {\"width\": 720, \"height\": 480, "), std::string::npos)
        << json.out;
}

namespace {

// Waits for the tool to end (leaving it for finish_tool), calling each every few milliseconds
// meanwhile; kills it, and returns true, when it is still running after limit.
bool killed_unless_ended(const RunningTool& tool, std::chrono::steady_clock::duration limit,
                         const std::function<void()>& each)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(tool.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == tool.pid)
            return false;
        each();
        if (std::chrono::steady_clock::now() > deadline) {
            kill(tool.pid, SIGKILL);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct FifoWatch {
    bool killed;  // still running after the limit
    int opened;   // times the tool was opening the FIFO
};

// Waits for the tool to end as killed_unless_ended does, opening fifo for writing without
// blocking meanwhile: that succeeds only while the tool is opening it, and is counted. The
// FIFO is closed again at once, so that the tool sees an empty input instead of hanging.
FifoWatch watch_fifo(const RunningTool& tool, const std::string& fifo,
                     std::chrono::steady_clock::duration limit)
{
    FifoWatch w{false, 0};
    w.killed = killed_unless_ended(tool, limit, [&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            w.opened++;
            close(fd);
        }
    });
    return w;
}

}  // namespace

// Once the report is lost, no later pair is opened or read. Later pairs here are FIFOs that no
// one writes: opening one blocks until a writer comes. While the tool runs, this test opens
// the FIFO for writing without blocking, which succeeds only when the tool is opening it; it
// then closes it again, so the tool sees an empty input and a wrong tool ends instead of
// hanging. A tool that never ends (an endless input read on after the loss) is killed after
// a minute; that guards the run, it measures nothing.
TEST(Driver, LostReportStopsTheRun)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "this system has no /dev/full";
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string message = "error - failed on writing to standard output\n";
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // A table far larger than the output buffer: the loss shows within the first pair's table.
    const std::string big = dir.file("big.yuv", std::vector<uint8_t>(6 * 400, 5));
    // One that shows the loss while the summary is written.
    const std::string at_summary = sequence_lost_at_summary(dir, output_buffer_size(full));
    ASSERT_FALSE(at_summary.empty());

    struct Case {
        const char* what;
        std::vector<std::string> first_pair;
        int stdout_fd;  // -3 for /dev/full
    };
    const Case cases[] = {
        {"lost in the table", {big, big}, -3},
        {"lost in the summary", {at_summary, at_summary}, -3},
        {"endless inputs on /dev/full", {"/dev/zero", "/dev/zero"}, -3},
        // The report's opening fails to be written when the first pair, which failed, is
        // reported: its message is not printed, and no later pair is opened.
        {"lost when a failed pair is reported",
         {"--format", "json", dir / "missing.yuv", dir / "missing.yuv"}, -3},
        {"endless inputs on a closed standard output", {"/dev/zero", "/dev/zero"}, -2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-w2", "-h2"};
        args.insert(args.end(), c.first_pair.begin(), c.first_pair.end());
        args.insert(args.end(), {fifo, fifo, fifo, fifo});
        const RunningTool tool = start_tool(args, {.stdout_fd = c.stdout_fd == -3 ? full : -2});
        const FifoWatch watch = watch_fifo(tool, fifo, std::chrono::minutes(1));
        const ToolResult r = finish_tool(tool);
        EXPECT_FALSE(watch.killed) << c.what << ": running a minute after its report was lost";
        EXPECT_EQ(watch.opened, 0) << c.what << ": a later pair was opened";
        EXPECT_EQ(r.err, message) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
    }
    close(full);
}

// A report lost while a pair's heading is written reads none of that pair's frames: the first
// pair's report fills the output buffer all but a few bytes, so the second pair's heading is
// what fails to be written. That pair's target is a FIFO holding the bytes its input kind is
// told by, short of a frame, and held open: reading a frame from it would wait for ever (a
// wrong tool is killed after 20 s; that guards the run, it measures nothing).
TEST(Driver, ReportLostAtAPairsHeadingReadsNoFrame)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "this system has no /dev/full";
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const size_t buffer = output_buffer_size(full);
    constexpr size_t frame = 16 * 16 * 3 / 2;
    const std::string first = dir.file("first.yuv", std::vector<uint8_t>(frame, 5));
    const size_t one_frame = run_tool({"-w16", "-h16", first, first}).out.size();
    const size_t line = std::string("    1\t99.9900\t99.9900\t99.9900\n").size();
    const size_t heading = ("SNR(" + first + ", " + fifo + ")\n").size();
    ASSERT_LT(one_frame, buffer);
    const size_t frames = (buffer - 1 - one_frame) / line + 1;
    ASSERT_LT(frames, 10000u);  // five-character frame numbers, as line assumes
    ASSERT_GT(one_frame + (frames - 1) * line + heading, buffer);
    dir.file("first.yuv", std::vector<uint8_t>(frame * frames, 5));

    const int held = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    const std::vector<uint8_t> some(100, 5);  // flat bytes: raw video, short of a frame
    ASSERT_EQ(write(held, some.data(), some.size()), ssize_t(some.size()));
    const RunningTool tool = start_tool({"-w16", "-h16", first, first, first, fifo},
                                        {.stdout_fd = full});
    const bool killed = killed_unless_ended(tool, std::chrono::seconds(20), [] {});
    const ToolResult r = finish_tool(tool);
    close(held);
    close(full);
    EXPECT_FALSE(killed) << "a frame was read after the report was lost";
    EXPECT_EQ(r.err, "error - failed on writing to standard output\n");
    EXPECT_EQ(r.status, 1);
}

// A failed pair's record that cannot be written is a lost report like any other: no later
// pair is opened. Standard output is a non-blocking pipe of one page that no one reads while
// the tool runs: it takes the report's opening, flushed before the pair's error is printed,
// but not the record after it, which the pair's long names make longer than the pipe holds.
TEST(Driver, ReportLostInAFailedPairsRecord)
{
#ifndef F_SETPIPE_SZ
    GTEST_SKIP() << "this system cannot size a pipe";
#else
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int page = int(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(fcntl(out[1], F_SETPIPE_SZ, page), page);
    ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    std::string missing = dir.path + "/";
    while (missing.size() < size_t(page) * 2 / 3)
        missing += "a/../";
    missing += "missing.yuv";
    const RunningTool tool =
        start_tool({"--format", "json", missing, missing, fifo, fifo}, {.stdout_fd = out[1]});
    const FifoWatch watch = watch_fifo(tool, fifo, std::chrono::seconds(20));
    const ToolResult r = finish_tool(tool);
    close(out[0]);
    close(out[1]);
    EXPECT_FALSE(watch.killed);
    EXPECT_EQ(watch.opened, 0) << "a later pair was opened";
    EXPECT_EQ(r.err, "error - failed on _open(" + missing + ") [ref]\n" +
                         "error - failed on writing to standard output\n");
    EXPECT_EQ(r.status, 1);
#endif
}

// Each metric's TSV table shows its own values, whatever metrics come before it: SSIM's four
// values, then CIEDE2000's one, then float_ssim's, the same tables as each alone gives.
TEST(Driver, TablesShowTheirOwnMetricsValues)
{
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", make_frames(16, 16, 2, [](int k, int p, int i) {
        return uint8_t(i * i * 31 + k * 7 + p * 13);
    }));
    const std::string b = dir.file("b.yuv", make_frames(16, 16, 2, [](int k, int p, int i) {
        return uint8_t(i * i * 31 + k * 7 + p * 13 + (i * 5) % 11);
    }));
    const auto table = [](const std::string& report, const std::string& name) {
        const size_t at = report.find(name + "(");
        if (at == std::string::npos)
            return std::string();
        return report.substr(at, report.find("\n\n", at) - at);
    };
    const std::string together =
        run_tool({"-w16", "-h16", "--metric", "ssim,ciede2000,float_ssim", a, b}).out;
    for (const char* name : {"ciede2000", "float_ssim"}) {
        const std::string alone = run_tool({"-w16", "-h16", "--metric", name, a, b}).out;
        ASSERT_NE(table(alone, name), "") << alone;
        EXPECT_EQ(table(together, name), table(alone, name));
    }
}

// The YUV ratio counts the error of every plane: an error in one plane alone, each in turn,
// gives 10 log10(peak^2 / (its MSE weighted by its share of the samples)), never the ceiling.
TEST(Driver, YuvRatioOfAnErrorInOnePlane)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(6, 10));
    const char* const planes[] = {"y", "cb", "cr"};
    for (int p = 0; p < 3; p++) {
        std::vector<uint8_t> bytes(6, 10);
        for (int i = p == 0 ? 0 : 3 + p; i < (p == 0 ? 4 : 4 + p); i++)
            bytes[size_t(i)] = 12;  // an MSE of 4 in that plane
        const std::string trg = dir.file("trg.yuv", bytes);
        const ToolResult r = run_tool({"-w2", "-h2", "--format", "json", ref, trg});
        const double share = p == 0 ? 4.0 / 6.0 : 1.0 / 6.0;
        char expected[64];
        snprintf(expected, sizeof expected, "\"psnr_yuv\": %.4f,",
                 10.0 * std::log10(255.0 * 255.0 / (4.0 * share)));
        EXPECT_NE(r.out.find(expected), std::string::npos) << planes[p] << ": " << r.out;
    }
}

// A closed standard descriptor is never taken by an input file: its own names (/dev/fd/N and
// /dev/stdin or /dev/stderr) read as an empty input instead of the reference file, which
// would otherwise be compared with itself. Without standard output the report is lost.
TEST(Driver, ClosedStandardDescriptorsNeverNameAnInput)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(12 * 3, 9));
    auto empty_report = [](const std::string& a, const std::string& b) {
        return pair_report(a, b, "", nan_text());
    };
    struct Case {
        int fd;
        const char* name;
    };
    for (const Case& c : {Case{0, "/dev/stdin"}, Case{2, "/dev/stderr"}, Case{1, "/dev/stdout"}}) {
        const std::string by_number = "/dev/fd/" + std::to_string(c.fd);
        const ToolOptions options = {.stdin_fd = c.fd == 0 ? -2 : -1,
                                     .stdout_fd = c.fd == 1 ? -2 : -1,
                                     .stderr_closed = c.fd == 2};
        const ToolResult r = run_tool({"-w4", "-h2", ref, c.name, ref, by_number}, options);
        if (c.fd == 1) {
            EXPECT_EQ(r.err, "error - failed on writing to standard output\n");
            EXPECT_EQ(r.status, 1);
            continue;
        }
        EXPECT_EQ(r.out, empty_report(ref, c.name) + empty_report(ref, by_number)) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// A closed standard descriptor is filled with /dev/null at start-up. Where /dev/null cannot
// be opened (an open() preloaded to fail for it), the tool cannot run safely: status 1, no
// pair compared. With every standard descriptor open, /dev/null is not needed at all.
TEST(Driver, NoDevNullForAClosedStandardDescriptor)
{
    if (const char* why = why_nothing_can_be_preloaded())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", std::vector<uint8_t>(12, 9));
    ToolResult r = run_tool({"-w4", "-h2", a, a}, {.stdin_fd = -2, .preload = FAILING_DEVNULL_PATH});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    r = run_tool({"-w4", "-h2", a, a}, {.preload = FAILING_DEVNULL_PATH});
    EXPECT_EQ(r.out, pair_report(a, a, ONE_FRAME_LINE, "99.9900"));
    EXPECT_EQ(r.status, 0);
}

// Where /dev/fd/N and /dev/stdin share the descriptor's offset (macOS and the BSDs; here a
// preloaded open() makes them so), an input named so begins where the descriptor stands, a
// skip counts its frames from there, and the descriptor is left right after the frames the
// tool took, as reading them would leave it: for a small file (read) and a large one
// (mapped), each standing one frame in.
TEST(Driver, SharedDescriptorOffsets)
{
    if (const char* why = why_nothing_can_be_preloaded())
        GTEST_SKIP() << why;
    ScratchDir dir;
    constexpr size_t n = 64 * 64 * 3 / 2;  // above the bytes read ahead at once
    auto fill = [](int frame, int plane, int i) { return uint8_t(i * 37 + frame * 11 + plane); };
    const std::string ref = dir.file("ref.yuv", make_frames(64, 64, 5, fill));
    for (const int frames : {12, 30}) {  // 73 KB, read; 184 KB, mapped
        const std::vector<uint8_t> bytes = make_frames(64, 64, frames, fill);
        const std::string trg = dir.file("trg.yuv", bytes);
        // The frames from the fourth on: one frame in, then two skipped.
        const std::string rest = dir.file("rest.yuv", {bytes.begin() + 3 * n, bytes.end()});
        const std::string expected = run_tool({"-w64", "-h64", ref, rest}).out;
        const int fd = open(trg.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, off_t(n), SEEK_SET), off_t(n));
        const ToolResult r = run_tool({"-w64", "-h64", "--skip-trg", "2", ref, "/dev/stdin"},
                                      {.stdin_fd = fd, .preload = SHARED_DEV_FD_PATH});
        EXPECT_EQ(r.out.substr(r.out.find('\n')), expected.substr(expected.find('\n')))
            << frames << " frames";
        EXPECT_EQ(r.err, "");
        // One frame in, two skipped, five compared.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), off_t(8 * n)) << frames << " frames";
        close(fd);
    }
}

namespace {

// A pair of 2 x 2 sequences whose SSIM table, a line a frame, 150000 of them, is well past
// the 4 MiB held in memory: its reference and target.
std::pair<std::string, std::string> long_ssim_pair(const ScratchDir& dir)
{
    std::vector<uint8_t> a(6 * 150000), b(a.size());
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = uint8_t(i * 7);
        b[i] = uint8_t(i * 7 + i % 3);
    }
    return {dir.file("a.yuv", a), dir.file("b.yuv", b)};
}

}  // namespace

// An SSIM table whose temporary file gives nothing back is lost, and its message comes after
// what the report held until then, the table's heading included (both streams into one pipe).
TEST(Driver, LostTableMessageAfterTheReportSoFar)
{
    if (const char* why = why_nothing_can_be_preloaded())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const auto [ref, trg] = long_ssim_pair(dir);
    const ToolResult r = run_tool({"-w", "2", "-h", "2", "--ssim", ref, trg},
                                  {.stderr_to_stdout = true, .preload = UNREADABLE_SCRATCH_PATH});
    const std::string heading = "SSIM(" + ref + ", " + trg + ")\nfrm\tY SSIM\tCb SSIM\tCr SSIM\t"
                                "All SSIM\tAll dB\n----\n";
    const std::string message =
        "error - failed on reading back the SSIM table from a temporary file\n";
    const size_t at = r.out.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.compare(at + heading.size(), message.size(), message), 0)
        << r.out.substr(at, 300);
    EXPECT_EQ(r.out.find("    1\t0."), std::string::npos) << "a line of the lost table";
    EXPECT_EQ(r.status, 1);
}

// frmcmp_main checks its own output, without close_stdout: a report small enough to stay in
// the output buffer is lost only at frmcmp_main's last flush, and that is reported with
// status 1. Run in a child of the test process with standard output on /dev/full.
TEST(Driver, MainDetectsOutputLostAtItsLastFlush)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "this system has no /dev/full";
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", std::vector<uint8_t>(12, 9));
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const ToolResult r = run_in_child(full, [&a] {
        std::vector<std::string> args = {"frmcmp", "-w4", "-h2", a, a};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        return frmcmp_main(int(args.size()), argv.data());
    });
    close(full);
    EXPECT_EQ(r.err, "error - failed on writing to standard output\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace

// A terminal says its end once (^D): asked again, it would wait for more. Input typed on one
// and ended by ^D is measured as the same bytes in a file are, and the tool ends instead of
// reading the terminal again: a Y4M header cut by ^D, and raw bytes short of a frame (against
// an empty target). A tool that reads again is killed after 20 s; that guards the run, it
// measures nothing.
TEST(Driver, TerminalEndIsTakenOnce)
{
    const struct {
        std::vector<std::string> options;
        std::string typed;
        std::string err;  // with @ for the terminal's name
        bool report;      // a report with no frame
    } cases[] = {
        {{}, "YUV4MPEG2 W2 H2\x04\x04",
         "error - invalid Y4M header: the input ends before its line feed (@) [ref]\n", false},
        {{"-w", "2", "-h", "2"}, "abc\x04\x04", "", true},
    };
    for (const auto& c : cases) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            GTEST_SKIP() << "this system has no pseudo-terminals";
        const std::string terminal = ptsname(master);
        // Canonical mode, as a shell leaves it: each ^D ends one read, the second with nothing.
        ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), ssize_t(c.typed.size()));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {terminal, "/dev/null"});
        const RunningTool tool = start_tool(args);
        const bool killed = killed_unless_ended(tool, std::chrono::seconds(20), [] {});
        const ToolResult r = finish_tool(tool);
        close(master);
        std::string err = c.err;
        if (const size_t at = err.find('@'); at != std::string::npos)
            err.replace(at, 1, terminal);
        EXPECT_FALSE(killed) << c.typed << ": the terminal was read again after its end";
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out.starts_with("SNR(" + terminal + ", /dev/null)\nfrm\t"), c.report)
            << r.out;
        EXPECT_EQ(r.out.find("    1\t"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// JSON has no infinity: CIEDE2000 of identical frames is +inf (45 - 20 log10 0), which the
// frame, its average and its pooled values write as null, so that the report stays JSON.
TEST(Driver, InfiniteScoresAreNullInJson)
{
    ScratchDir dir;
    std::vector<uint8_t> frame(16 * 16 * 3 / 2);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = uint8_t(i * 37);
    const std::string a = dir.file("a.yuv", frame);
    const ToolResult r =
        run_tool({"-w", "16", "-h", "16", "--metric", "ciede2000", "--format", "json", a, a});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"ciede2000\": null}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"avg_ciede2000\": null"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"ciede2000\": {\"min\": null, \"max\": null, \"mean\": null, "
                         "\"harmonic_mean\": null}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
}

// The SSIM table held past 4 MiB moves to a temporary file; where none can be had (here no
// descriptor is left for one), the lines stay in memory and the report is the same, never
// written anywhere else.
TEST(Driver, SsimTableWithoutATemporaryFile)
{
    if (FRMCMP_SANITIZED || under_emulator())
        GTEST_SKIP() << "the sanitizers' or the emulator's own descriptors count against the limit";
    ScratchDir dir;
    const auto [ref, trg] = long_ssim_pair(dir);
    const std::vector<std::string> args = {"-w", "2", "-h", "2", "--ssim", ref, trg};
    const ToolResult free = run_tool(args);
    const ToolResult limited = run_tool(args, {.max_open_files = 5});
    EXPECT_EQ(free.status, 0);
    EXPECT_GT(free.out.size(), size_t(4) << 20);
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(limited.err, "");
    EXPECT_TRUE(limited.out == free.out) << "the report differs without a temporary file";
}

// A reference that fails within its skip (a wrong FRAME line) ends the pair there: the target
// is left as it is, not skipped and read, so its own error (a directory) never shows.
TEST(Driver, FailedSkipLeavesTheTarget)
{
    ScratchDir dir;
    const std::string header = "YUV4MPEG2 W2 H2 C420jpeg\nFRAME\n" + std::string(6, 'a');
    const std::string text = header + "FRAMX\n" + std::string(6, 'b');
    const std::string ref = dir.file("bad.y4m", std::vector<uint8_t>(text.begin(), text.end()));
    const ToolResult r = run_tool({"--skip-ref", "3", "--skip-trg", "1", ref, dir.path});
    EXPECT_EQ(r.err, "error - invalid Y4M frame header: it begins 'FRAMX' (" + ref + ") [ref]\n");
    EXPECT_EQ(r.status, 0);
}

// The JSON report without --metric is what it always was, member for member: no pooled values
// and no values of the whole pair, which come only with the metrics that have them.
TEST(Driver, JsonReportWithoutMetrics)
{
    ScratchDir dir;
    const std::string ref = dir.file("z.yuv", std::vector<uint8_t>(6, 0));
    const std::string trg = dir.file("a.yuv", {'a', 'b', 'c', 'd', 'e', 'f'});
    const ToolResult r = run_tool({"-w", "2", "-h", "2", "--format", "json", ref, trg});
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(r.out.find("\"pairs\": ["), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("\"pairs\": [")),
              "\"pairs\": [\n{\"ref\": \"" + ref + "\", \"trg\": \"" + trg +
                  "\", \"format\": {\"width\": 2, \"height\": 2, \"pix_fmt\": \"yuv420p\", "
                  "\"peak\": 255}, \"frames\": [\n"
                  "{\"n\": 1, \"psnr\": {\"y\": 8.2615, \"cb\": 8.0444, \"cr\": 7.9588}, "
                  "\"mse\": {\"y\": 9703.5, \"cb\": 10201, \"cr\": 10404}}\n"
                  "], \"summary\": {\"frames\": 1, \"avg_psnr\": {\"y\": 8.2615, \"cb\": 8.0444, "
                  "\"cr\": 7.9588}, \"total_psnr\": {\"y\": 8.2615, \"cb\": 8.0444, \"cr\": "
                  "7.9588}, \"psnr_yuv\": 8.1731, \"min_psnr\": {\"y\": {\"psnr\": 8.2615, \"n\": "
                  "1}, \"cb\": {\"psnr\": 8.0444, \"n\": 1}, \"cr\": {\"psnr\": 7.9588, \"n\": 1}}, "
                  "\"left_over\": {\"longer\": \"neither\", \"frames\": 0, \"partial_ref\": "
                  "false, \"partial_trg\": false}}, \"error\": null}\n]}\n");
}
