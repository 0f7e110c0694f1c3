// The read floor: the tool's own read path (the same open, hint and read() calls, the same
// Y4M header and FRAME lines read ahead) into the same buffer of two frames, with no
// arithmetic and no report. frmcmp's wall time divided by this one's is the cost of everything
// but the reading.
// usage: read_floor width height ref trg [pix_fmt]   (Y4M inputs bring their own format)
#include <cstdio>
#include <cstdlib>

#include "format.h"
#include "frame_input.h"
#include "pair_format.h"

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        fputs("usage: read_floor width height ref trg [pix_fmt]\n", stderr);
        return 1;
    }
    Chroma chroma = Chroma::yuv420;
    int32_t depth = 8;
    if (argc == 6 && !parse_pix_fmt(argv[5], chroma, depth))
        return 1;
    const RawFormat raw{make_format(atoi(argv[1]), atoi(argv[2]), chroma, depth, PeakKind::full),
                        false, false, false};
    static FrameInput inputs[2];
    for (int i = 0; i < 2; i++) {
        if (open_frame_input(inputs[i], argv[3 + i], OutputFile{}) != OpenStatus::opened)
            return 1;
        // Read, as pipes and small files are: a mapped input's descriptor is where its frames
        // start, and no bytes are pending.
        inputs[i].mapped = false;
    }
    const Y4mLayout* headers[2];
    for (int i = 0; i < 2; i++)
        headers[i] = inputs[i].kind == InputKind::y4m ? &inputs[i].layout : nullptr;
    FrameFormat format;
    if (pair_format(raw, headers[0], headers[1], format) != PairFormatStatus::agreed)
        return 1;
    const uint64_t frame = format.frame_bytes;
    uint8_t* buffer = alloc_frame_buffer(frame * 2);
    if (!buffer)
        return 1;
    start_frames(inputs[0], buffer, frame);
    start_frames(inputs[1], buffer + frame, frame);
    long frames = 0;
    const uint8_t *a = nullptr, *b = nullptr;
    while (next_frame(inputs[0], a) == FrameStatus::whole &&
           next_frame(inputs[1], b) == FrameStatus::whole)
        frames++;
    printf("%ld\n", frames);
    close_frame_input(inputs[1]);
    close_frame_input(inputs[0]);
    free_frame_buffer(buffer);
    return 0;
}
