/* The least any reader of the workbook must do: read the file, inflate every
 * entry, and touch every byte of the worksheet XML once.
 * Build: cc -O2 -o floor floor.c -ldeflate     Run: floor FILE.xlsx */
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
   matters: the bytes 34 12 give 0x1234. */
static uint32_t le16(const unsigned char *p) { return p[0] | p[1] << 8; }
static uint32_t le32(const unsigned char *p) { return le16(p) | (uint32_t)le16(p + 2) << 16; }

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Returns a heap buffer that the caller frees, or NULL when the file cannot be opened, memory runs
   out or fewer bytes arrive than were measured. */
static unsigned char *readFile(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *buf = malloc(*size);
    if (buf && fread(buf, 1, *size, f) != *size) {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    return buf;
}

/* Counts '<' characters, so opening and closing tags count separately: "<v>5</v>" gives 2.
   Stepping past each hit shortens the rest, and a length of zero ends the search. */
static size_t countTags(const unsigned char *p, size_t n)
{
    size_t count = 0;
    const unsigned char *end = p + n;
    while ((p = memchr(p, '<', (size_t)(end - p))) != NULL) {
        ++count;
        ++p;
    }
    return count;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.xlsx\n", argv[0]);
        return 2;
    }
    /* The clock starts before the file is read, so the printed seconds cover reading, inflating
       and counting. */
    double start = now();
    size_t size;
    unsigned char *zip = readFile(argv[1], &size);
    if (!zip) {
        perror(argv[1]);
        return 1;
    }
    /* End of central directory: the last signature within the final 64 KiB + 22 bytes. */
    size_t eocd = size >= 22 ? size - 22 : 0;
    /* A file under 22 bytes starts with eocd at 0, so the first condition ends the loop before a
       signature is read. */
    while (eocd > 0 && le32(zip + eocd) != 0x06054b50 && size - eocd < 65557)
        --eocd;
    /* The loop can also stop at offset 0 or at the distance limit, so the signature has to be
       checked again. */
    if (size < 22 || le32(zip + eocd) != 0x06054b50) {
        fprintf(stderr, "no end of central directory\n");
        return 1;
    }
    uint32_t entries = le16(zip + eocd + 10);
    size_t pos = le32(zip + eocd + 16);

    struct libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    size_t inflated = 0, tags = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (pos + 46 > size || le32(zip + pos) != 0x02014b50) {
            fprintf(stderr, "bad central directory entry %u\n", i);
            return 1;
        }
        const unsigned char *cd = zip + pos;
        uint32_t method = le16(cd + 10), csize = le32(cd + 20), usize = le32(cd + 24);
        uint32_t nameLen = le16(cd + 28), extraLen = le16(cd + 30), commentLen = le16(cd + 32);
        const unsigned char *local = zip + le32(cd + 42);
        /* The local header has its own name and extra lengths, and its extra field may differ from
           the central one, so the data offset is worked out from the local lengths. */
        const unsigned char *data = local + 30 + le16(local + 26) + le16(local + 28);
        /* The name is not zero-terminated, so its length is checked before the 14 bytes of the
           prefix are compared. */
        int isSheet = nameLen > 14 && memcmp(cd + 46, "xl/worksheets/", 14) == 0;
        /* malloc(0) may return NULL, so an empty entry still asks for one byte. */
        unsigned char *out = malloc(usize ? usize : 1);
        if (method == 8) {
            /* With NULL for the actual size, libdeflate succeeds only if the output fills exactly
               usize bytes. */
            if (libdeflate_deflate_decompress(d, data, csize, out, usize, NULL) != LIBDEFLATE_SUCCESS) {
                fprintf(stderr, "inflate failed for entry %u\n", i);
                return 1;
            }
        } else {
            memcpy(out, data, usize);
        }
        inflated += usize;
        if (isSheet)
            tags += countTags(out, usize);
        free(out);
        /* A record is 46 fixed bytes followed by three variable fields: a name of 18 bytes with no
           extra or comment moves pos by 64. */
        pos += 46 + nameLen + extraLen + commentLen;
    }
    libdeflate_free_decompressor(d);
    free(zip);
    printf("entries=%u inflated=%zu sheet_tags=%zu seconds=%.4f\n", entries, inflated, tags, now() - start);
    return 0;
}
