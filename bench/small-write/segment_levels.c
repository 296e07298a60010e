/* What the first save of a large shared-string part costs: libdeflate level 5 on one thread (the
 * whole part at once, as parts were saved before) against zlib at levels 1-4, in pieces of
 * 256 KiB to 4 MiB each ended by a full flush, on two threads. Prints ms and compressed MiB.
 * Usage: segment_levels PART.xml */
#include <libdeflate.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct job {
    const unsigned char *in;
    size_t size, piece, first, step, out;
    int level;
};

static void *deflatePieces(void *arg) {
    struct job *j = arg;
    unsigned char *buf = malloc(compressBound(j->piece) + 64);
    for (size_t at = j->first * j->piece; at < j->size; at += j->step * j->piece) {
        z_stream s = {0};
        deflateInit2(&s, j->level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.next_in = (unsigned char *)j->in + at;
        s.avail_in = j->size - at < j->piece ? j->size - at : j->piece;
        s.next_out = buf;
        s.avail_out = compressBound(j->piece) + 64;
        deflate(&s, Z_FULL_FLUSH);
        j->out += s.total_out;
        deflateEnd(&s);
    }
    free(buf);
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    size_t size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *in = malloc(size);
    if (fread(in, 1, size, f) != size) return 1;
    fclose(f);

    struct libdeflate_compressor *c = libdeflate_alloc_compressor(5);
    unsigned char *out = malloc(libdeflate_deflate_compress_bound(c, size));
    double best = 1e9;
    size_t bytes = 0;
    for (int r = 0; r < 3; ++r) {
        double t = now();
        bytes = libdeflate_deflate_compress(c, in, size, out, libdeflate_deflate_compress_bound(c, size));
        if (now() - t < best) best = now() - t;
    }
    printf("libdeflate level 5, one thread: %.1f ms, %.2f MiB\n", best * 1e3, bytes / 1048576.0);

    for (int level = 1; level <= 4; ++level)
        for (size_t piece = 256 << 10; piece <= 4 << 20; piece *= 4) {
            best = 1e9;
            for (int r = 0; r < 3; ++r) {
                struct job a = {in, size, piece, 0, 2, 0, level}, b = {in, size, piece, 1, 2, 0, level};
                pthread_t other;
                double t = now();
                pthread_create(&other, NULL, deflatePieces, &b);
                deflatePieces(&a);
                pthread_join(other, NULL);
                if (now() - t < best) best = now() - t;
                bytes = a.out + b.out;
            }
            printf("zlib level %d, %4zu KiB pieces, two threads: %.1f ms, %.2f MiB\n", level, piece >> 10,
                   best * 1e3, bytes / 1048576.0);
        }
    return 0;
}
