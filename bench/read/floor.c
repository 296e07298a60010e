/* The floor the read route is measured against: read the file, inflate every zip entry with
 * libdeflate, and count '<' in each with memchr. No XML parsing, no JSON. */
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t u32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t u16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

int main(int argc, char **argv) {
    if (argc != 2) { fprintf(stderr, "usage: floor FILE\n"); return 2; }
    FILE *f = fopen(argv[1], "rb");
    if (!f) { perror(argv[1]); return 1; }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *file = malloc((size_t)size);
    if (fread(file, 1, (size_t)size, f) != (size_t)size) { perror("read"); return 1; }
    fclose(f);

    long eocd = size - 22;
    while (eocd >= 0 && u32(file + eocd) != 0x06054b50) --eocd;
    if (eocd < 0) { fprintf(stderr, "not a zip\n"); return 1; }
    unsigned entries = u16(file + eocd + 10);
    const unsigned char *cd = file + u32(file + eocd + 16);
    struct libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    unsigned long long total = 0, tags = 0;
    for (unsigned i = 0; i < entries; ++i) {
        uint16_t method = u16(cd + 10);
        uint32_t csize = u32(cd + 20), usize = u32(cd + 24), local = u32(cd + 42);
        const unsigned char *lh = file + local;
        const unsigned char *data = lh + 30 + u16(lh + 26) + u16(lh + 28);
        unsigned char *out = malloc(usize + 1);
        if (method == 8) {
            if (libdeflate_deflate_decompress(d, data, csize, out, usize, NULL) != LIBDEFLATE_SUCCESS) return 1;
        } else {
            memcpy(out, data, usize);
        }
        for (const unsigned char *p = out, *end = out + usize; (p = memchr(p, '<', (size_t)(end - p))); ++p) ++tags;
        total += usize;
        free(out);
        cd += 46 + u16(cd + 28) + u16(cd + 30) + u16(cd + 32);
    }
    printf("%llu bytes inflated, %llu tags\n", total, tags);
    return 0;
}
