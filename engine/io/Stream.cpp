/*
 * Measures a stream by seeking to its end and back again.
 */
#include "io/Stream.h"

int32_t StreamLength(IStream& stream) {
    // The position is taken first because the seek to the end loses it. A stream that is at 4 of
    // 10 bytes gives 10 and is back at 4; if the way back fails, the result is -1 even though the
    // end was found.
    const int32_t position = stream.tell();
    if (position < 0 || !stream.seek(0, 2)) return -1;
    const int32_t end = stream.tell();
    return stream.seek(position, 0) ? end : -1;
}
