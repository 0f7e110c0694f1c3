// The writers with a metric they have never heard of: a record beside PSNR whose values are
// named like a per-plane metric's and a combined one's, one of them frmcmp's own, with a value
// of the whole pair. Each writer's whole output is checked: TSV tables, CSV columns, JSON
// objects and XML attributes come from the names alone. A computed NaN and an infinity are
// values; a metric absent from the pair has none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "metrics/metric_psnr.h"
#include "report.h"

namespace {

const Metric FAKE = {
    "fake", 5, {"fake_y", "fake_cb", "fake_cr", "fake", "tally"},
    nullptr, nullptr, nullptr, nullptr,
    {"%.2f"},        // fake_y as TSV, CSV and JSON print it; the rest as libvmaf does
    1,               // tally is frmcmp's own: XML leaves it out
    {"fake_pair"},
};

// Everything written to f, which is closed.
std::string read_back(FILE* f)
{
    rewind(f);
    std::string text;
    char piece[4096];
    for (size_t n; (n = fread(piece, 1, sizeof piece, f)) > 0;)
        text.append(piece, n);
    fclose(f);
    return text;
}

// The report of one pair of two frames. With absent, the fake metric cannot be computed for
// the pair: the stream marks its values, which are NaN, as the pair loop gives them.
std::string written(ReportFormat format, bool pooled, bool absent = false)
{
    FILE* f = tmpfile();
    ReportStream r = open_report(f, format, PSNR_ONLY, pooled);
    r.metrics.push_back(&FAKE);
    r.value_count += FAKE.value_count;
    const FrameFormat ff = make_format(4, 2, Chroma::yuv420, 8, PeakKind::full);
    double frames[2][11] = {
        {30.5, 31.25, 32, 1.5, 2, 0.25, 0.5, 0.25, 0.125, 2.0000000001, 7},
        {40, 41, 42, 0.5, 0.5, 0.5, 0.75, NAN, 0.25, INFINITY, 8},
    };
    PooledValue pooled_values[11];
    for (int i = 0; i < 11; i++)
        pooled_values[i] = PooledValue{i + 0.5, i + 1.5, i + 2.5, i + 3.5, i + 4.5};
    r.absent.assign(11, 0);
    for (int i = PSNR_VALUES; absent && i < 11; i++) {
        r.absent[size_t(i)] = 1;
        frames[0][i] = frames[1][i] = NAN;
        pooled_values[i] = PooledValue{NAN, NAN, NAN, NAN, NAN};
    }
    r.writer->begin(r);
    r.writer->pair_start(r, "a", "b", ff);
    for (int n = 0; n < 2; n++) {
        FrameResult fr{};
        fr.n = n + 1;
        fr.mse = PlaneErrors{frames[n][3], frames[n][4], frames[n][5]};
        fr.psnr[0] = frames[n][0];
        fr.psnr[1] = frames[n][1];
        fr.psnr[2] = frames[n][2];
        fr.values = frames[n];
        r.writer->frame(r, fr);
    }
    PairSummary s{};
    s.frames = 2;
    for (int p = 0; p < 3; p++) {
        s.avg_psnr[p] = 35 + p;
        s.total_psnr[p] = 34 + p;
        s.min_psnr[p] = 30 + p;
        s.min_frame[p] = 1;
    }
    s.psnr_yuv = 34.5;
    s.pooled = pooled_values;
    s.pair_values = 1;
    s.pair_names[0] = "fake_pair";
    s.pair_values_of[0] = 12.25;
    s.left_over = LeftOver{Longer::neither, 0, {0, 0}};
    r.writer->pair_end(r, s, nullptr);
    r.writer->end(r);
    return read_back(f);
}

TEST(ReportMetrics, Tsv)
{
    EXPECT_EQ(written(ReportFormat::tsv, true),
              "SNR(a, b)\n"
              "frm\tY SNR\tCb SNR\tCr SNR\n"
              "----\n"
              "    1\t30.5000\t31.2500\t32.0000\n"
              "    2\t40.0000\t41.0000\t42.0000\n"
              "----\n"
              "avg\t35.0000\t36.0000\t37.0000\n"
              "total\t34.0000\t35.0000\t36.0000\n"
              "fake_pair\t12.250000\n"
              "----\n"
              "\n"
              "fake(a, b)\n"
              "frm\tfake_y\tfake_cb\tfake_cr\tfake\ttally\n"
              "----\n"
              "    1\t0.50\t0.250000\t0.125000\t2.0000000001000000\t7.000000\n"
              "    2\t0.75\tnone\t0.250000\tinf\t8.000000\n"
              "----\n"
              "avg\t10.50\t11.500000\t12.500000\t13.500000\t14.500000\n"
              "----\n"
              "\n");
}

TEST(ReportMetrics, Csv)
{
    const std::string common = "frame,a,b,4,2,yuv420p,255,";
    EXPECT_EQ(written(ReportFormat::csv, false),
              "kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,"
              "mse_cr,fake_y,fake_cb,fake_cr,fake,tally,frames,avg_psnr_y,avg_psnr_cb,"
              "avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,psnr_yuv,min_psnr_y,"
              "min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr,avg_fake_y,"
              "avg_fake_cb,avg_fake_cr,avg_fake,avg_tally,longer,extra_frames,partial_ref,"
              "partial_trg,error\n" +
                  common + "1,30.5000,31.2500,32.0000,1.5,2,0.25,0.50,0.250000,0.125000,"
                           "2.0000000001000000,7.000000" + std::string(24, ',') + "\n" +
                  common + "2,40.0000,41.0000,42.0000,0.5,0.5,0.5,0.75,,0.250000,inf,"
                           "8.000000" + std::string(24, ',') + "\n"
              "summary,a,b,4,2,yuv420p,255,,,,,,,,,,,,,2,35.0000,36.0000,37.0000,34.0000,"
              "35.0000,36.0000,34.5000,30.0000,1,31.0000,1,32.0000,1,10.50,11.500000,"
              "12.500000,13.500000,14.500000,neither,0,no,no,\n");
    // Pooled: every value libvmaf writes (not the MSEs, not tally), then the pair's values.
    const std::string pooled = written(ReportFormat::csv, true);
    const std::string header = pooled.substr(0, pooled.find('\n'));
    EXPECT_NE(header.find(",avg_tally,psnr_y_min,psnr_y_max,psnr_y_mean,psnr_y_harmonic_mean,"
                          "psnr_cb_min,"),
              std::string::npos)
        << header;
    // Every value of the whole pair a metric may give has its column, given or not.
    EXPECT_NE(header.find(",fake_harmonic_mean,apsnr_y,apsnr_cb,apsnr_cr,fake_pair,longer,"),
              std::string::npos)
        << header;
    EXPECT_EQ(header.find("mse_y_min"), std::string::npos);
    EXPECT_EQ(header.find("tally_min"), std::string::npos);
    const std::string summary = pooled.substr(pooled.rfind("summary"));
    EXPECT_NE(summary.find(",14.500000,0.500000,1.500000,2.500000,3.500000,1.500000,"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find(",9.500000,10.500000,11.500000,12.500000,,,,12.250000,neither,"),
              std::string::npos)
        << summary;
}

TEST(ReportMetrics, Json)
{
    EXPECT_EQ(written(ReportFormat::json, true),
              "{\"frmcmp\": \"" FRMCMP_VERSION "\", \"pairs\": [\n"
              "{\"ref\": \"a\", \"trg\": \"b\", \"format\": {\"width\": 4, \"height\": 2, "
              "\"pix_fmt\": \"yuv420p\", \"peak\": 255}, \"frames\": [\n"
              "{\"n\": 1, \"psnr\": {\"y\": 30.5000, \"cb\": 31.2500, \"cr\": 32.0000}, "
              "\"mse\": {\"y\": 1.5, \"cb\": 2, \"cr\": 0.25}, \"fake\": {\"y\": 0.50, "
              "\"cb\": 0.250000, \"cr\": 0.125000, \"all\": 2.0000000001000000}, "
              "\"tally\": 7.000000},\n"
              "{\"n\": 2, \"psnr\": {\"y\": 40.0000, \"cb\": 41.0000, \"cr\": 42.0000}, "
              "\"mse\": {\"y\": 0.5, \"cb\": 0.5, \"cr\": 0.5}, \"fake\": {\"y\": 0.75, "
              "\"cb\": null, \"cr\": 0.250000, \"all\": null}, \"tally\": 8.000000}\n"
              "], \"summary\": {\"frames\": 2, \"avg_psnr\": {\"y\": 35.0000, \"cb\": 36.0000, "
              "\"cr\": 37.0000}, \"total_psnr\": {\"y\": 34.0000, \"cb\": 35.0000, "
              "\"cr\": 36.0000}, \"psnr_yuv\": 34.5000, \"min_psnr\": {\"y\": {\"psnr\": "
              "30.0000, \"n\": 1}, \"cb\": {\"psnr\": 31.0000, \"n\": 1}, \"cr\": {\"psnr\": "
              "32.0000, \"n\": 1}}, \"avg_fake\": {\"y\": 10.50, \"cb\": 11.500000, "
              "\"cr\": 12.500000, \"all\": 13.500000}, \"avg_tally\": 14.500000, \"pooled\": "
              "{\"psnr_y\": {\"min\": 0.500000, \"max\": 1.500000, \"mean\": 2.500000, "
              "\"harmonic_mean\": 3.500000}, \"psnr_cb\": {\"min\": 1.500000, \"max\": "
              "2.500000, \"mean\": 3.500000, \"harmonic_mean\": 4.500000}, \"psnr_cr\": "
              "{\"min\": 2.500000, \"max\": 3.500000, \"mean\": 4.500000, \"harmonic_mean\": "
              "5.500000}, \"fake_y\": {\"min\": 6.500000, \"max\": 7.500000, \"mean\": "
              "8.500000, \"harmonic_mean\": 9.500000}, \"fake_cb\": {\"min\": 7.500000, "
              "\"max\": 8.500000, \"mean\": 9.500000, \"harmonic_mean\": 10.500000}, "
              "\"fake_cr\": {\"min\": 8.500000, \"max\": 9.500000, \"mean\": 10.500000, "
              "\"harmonic_mean\": 11.500000}, \"fake\": {\"min\": 9.500000, \"max\": "
              "10.500000, \"mean\": 11.500000, \"harmonic_mean\": 12.500000}}, \"aggregate\": "
              "{\"fake_pair\": 12.250000}, \"left_over\": {\"longer\": \"neither\", "
              "\"frames\": 0, \"partial_ref\": false, \"partial_trg\": false}}, "
              "\"error\": null}\n"
              "]}\n");
}

TEST(ReportMetrics, Xml)
{
    EXPECT_EQ(written(ReportFormat::xml, false),
              "<VMAF version=\"frmcmp " FRMCMP_VERSION "\" ref=\"a\" trg=\"b\">\n"
              "  <params qualityWidth=\"4\" qualityHeight=\"2\" />\n"
              "  <frames>\n"
              "    <frame frameNum=\"0\" psnr_y=\"30.500000\" psnr_cb=\"31.250000\" "
              "psnr_cr=\"32.000000\" fake_y=\"0.500000\" fake_cb=\"0.250000\" "
              "fake_cr=\"0.125000\" fake=\"2.0000000001000000\" />\n"
              "    <frame frameNum=\"1\" psnr_y=\"40.000000\" psnr_cb=\"41.000000\" "
              "psnr_cr=\"42.000000\" fake_y=\"0.750000\" fake_cb=\"nan\" "
              "fake_cr=\"0.250000\" fake=\"inf\" />\n"
              "  </frames>\n"
              "  <pooled_metrics>\n"
              "    <metric name=\"psnr_y\" min=\"0.500000\" max=\"1.500000\" mean=\"2.500000\" "
              "harmonic_mean=\"3.500000\" />\n"
              "    <metric name=\"psnr_cb\" min=\"1.500000\" max=\"2.500000\" mean=\"3.500000\" "
              "harmonic_mean=\"4.500000\" />\n"
              "    <metric name=\"psnr_cr\" min=\"2.500000\" max=\"3.500000\" mean=\"4.500000\" "
              "harmonic_mean=\"5.500000\" />\n"
              "    <metric name=\"fake_y\" min=\"6.500000\" max=\"7.500000\" mean=\"8.500000\" "
              "harmonic_mean=\"9.500000\" />\n"
              "    <metric name=\"fake_cb\" min=\"7.500000\" max=\"8.500000\" "
              "mean=\"9.500000\" harmonic_mean=\"10.500000\" />\n"
              "    <metric name=\"fake_cr\" min=\"8.500000\" max=\"9.500000\" "
              "mean=\"10.500000\" harmonic_mean=\"11.500000\" />\n"
              "    <metric name=\"fake\" min=\"9.500000\" max=\"10.500000\" "
              "mean=\"11.500000\" harmonic_mean=\"12.500000\" />\n"
              "  </pooled_metrics>\n"
              "  <aggregate_metrics fake_pair=\"12.250000\" />\n"
              "</VMAF>\n");
}

// File names in the XML report: the five characters XML reserves as entities, tab, line feed
// and carriage return as character references (an attribute keeps them so), every other byte
// below 0x20 and every byte that is no part of valid UTF-8 as U+FFFD (XML 1.0 cannot hold
// them), the rest as it is: 0x20, 0x7f and valid UTF-8 at the edges of each length.
TEST(ReportMetrics, XmlNames)
{
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"\t\n\r", "&#9;&#10;&#13;"},
        {"\x01|\x1f| |\x7f", "\xef\xbf\xbd|\xef\xbf\xbd| |\x7f"},
        {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"\xc1\xbf|\xe0\x9f\xbf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff|\x80",
         "\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|"
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|"
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        FILE* f = tmpfile();
        ReportStream r = open_report(f, ReportFormat::xml, PSNR_ONLY, true);
        r.writer->begin(r);
        r.writer->pair_failed(r, c.name, "b", "error - x");
        r.writer->end(r);
        const std::string text = read_back(f);
        const std::string want = std::string("ref=\"") + c.written + "\" trg=\"b\">";
        EXPECT_NE(text.find(want), std::string::npos) << text;
    }
}

// A metric absent from the pair: TSV prints "none" for each of its values, CSV empty fields,
// JSON null (as for a value that is no number), and XML leaves it out of every frame and of the
// pooled values; PSNR is written as ever.
TEST(ReportMetrics, AbsentMetric)
{
    const std::string tsv = written(ReportFormat::tsv, true, true);
    EXPECT_NE(tsv.find("fake(a, b)\nfrm\tfake_y\tfake_cb\tfake_cr\tfake\ttally\n----\n"
                       "    1\tnone\tnone\tnone\tnone\tnone\n"
                       "    2\tnone\tnone\tnone\tnone\tnone\n"
                       "----\navg\tnone\tnone\tnone\tnone\tnone\n----\n\n"),
              std::string::npos)
        << tsv;
    EXPECT_NE(tsv.find("    1\t30.5000\t31.2500\t32.0000\n"), std::string::npos) << tsv;

    const std::string csv = written(ReportFormat::csv, true, true);
    EXPECT_NE(csv.find("\nframe,a,b,4,2,yuv420p,255,1,30.5000,31.2500,32.0000,1.5,2,0.25,,,,,,"),
              std::string::npos)
        << csv;
    // The summary: PSNR's columns, five empty averages, PSNR pooled, fake's 16 pooled columns
    // empty, then APSNR's three (not given here) and the pair's value that was given.
    EXPECT_NE(csv.find(",32.0000,1,,,,,,0.500000,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",5.500000" + std::string(20, ',') + "12.250000,neither,"),
              std::string::npos)
        << csv;

    const std::string json = written(ReportFormat::json, true, true);
    EXPECT_NE(json.find("\"fake\": {\"y\": null, \"cb\": null, \"cr\": null, \"all\": null}, "
                        "\"tally\": null}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"avg_fake\": {\"y\": null, \"cb\": null, \"cr\": null, \"all\": "
                        "null}, \"avg_tally\": null"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"fake\": {\"min\": null, \"max\": null, \"mean\": null, "
                        "\"harmonic_mean\": null}}"),
              std::string::npos)
        << json;

    EXPECT_EQ(written(ReportFormat::xml, true, true),
              "<VMAF version=\"frmcmp " FRMCMP_VERSION "\" ref=\"a\" trg=\"b\">\n"
              "  <params qualityWidth=\"4\" qualityHeight=\"2\" />\n"
              "  <frames>\n"
              "    <frame frameNum=\"0\" psnr_y=\"30.500000\" psnr_cb=\"31.250000\" "
              "psnr_cr=\"32.000000\" />\n"
              "    <frame frameNum=\"1\" psnr_y=\"40.000000\" psnr_cb=\"41.000000\" "
              "psnr_cr=\"42.000000\" />\n"
              "  </frames>\n"
              "  <pooled_metrics>\n"
              "    <metric name=\"psnr_y\" min=\"0.500000\" max=\"1.500000\" mean=\"2.500000\" "
              "harmonic_mean=\"3.500000\" />\n"
              "    <metric name=\"psnr_cb\" min=\"1.500000\" max=\"2.500000\" mean=\"3.500000\" "
              "harmonic_mean=\"4.500000\" />\n"
              "    <metric name=\"psnr_cr\" min=\"2.500000\" max=\"3.500000\" mean=\"4.500000\" "
              "harmonic_mean=\"5.500000\" />\n"
              "  </pooled_metrics>\n"
              "  <aggregate_metrics fake_pair=\"12.250000\" />\n"
              "</VMAF>\n");
}

}  // namespace
