/* The least any writer of the table must do: deflate the worksheet XML and the
 * shared-string XML that hold it. The XML is built in memory first, untimed,
 * from a TSV file (header line, then one record per line); only the deflate at
 * level 6 is timed.
 * Build: cc -O2 -o floor floor.c -ldeflate     Run: floor RECORDS.tsv */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A growing byte buffer that is not zero-terminated. All zeros is a valid empty one, since realloc
   treats NULL as a fresh allocation, and len never exceeds cap. */
typedef struct {
    char *data;
    size_t len, cap;
} Buf;

static void put(Buf *b, const char *s, size_t n)
{
    if (b->len + n > b->cap) {
        /* Adding n before doubling makes room for a piece larger than the old buffer: cap 100 and
           n 30 give 260. Doubling keeps the number of copies small over many short appends. */
        b->cap = (b->cap + n) * 2;
        b->data = realloc(b->data, b->cap);
        if (!b->data) {
            perror("realloc");
            exit(1);
        }
    }
    memcpy(b->data + b->len, s, n);
    b->len += n;
}

static void puts0(Buf *b, const char *s) { put(b, s, strlen(s)); }

/* Quotes may stay as they are because the result is used as element text, not inside an attribute.
   Bytes of multi-byte UTF-8 characters pass through unchanged. */
static void putEscaped(Buf *b, const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        switch (s[i]) {
        case '&': puts0(b, "&amp;"); break;
        case '<': puts0(b, "&lt;"); break;
        case '>': puts0(b, "&gt;"); break;
        default: put(b, s + i, 1);
        }
    }
}

/* Shared strings: an open-addressing table from text to index, first come first numbered. */
typedef struct {
    /* Points into the TSV buffer without owning it, so that buffer must outlive the table. NULL
       marks a free slot. */
    const char *text;
    size_t len;
    long index;
} Slot;

static Slot *slots;
/* slotCount is zero or a power of two, which lets a mask replace the modulo. stringCount counts
   distinct texts, referenceCount every interned cell, repeats included. */
static size_t slotCount, stringCount, referenceCount;
static Buf sst;

/* The 64-bit FNV-1a hash, which needs a size_t of 64 bits. The cast keeps bytes from 0x80 up from
   being sign-extended where char is signed. */
static size_t hash(const char *s, size_t n)
{
    size_t h = 14695981039346656037u;
    for (size_t k = 0; k < n; ++k)
        h = (h ^ (unsigned char)s[k]) * 1099511628211u;
    return h;
}

/* Returns the index of the text, adding it if it is new. New texts are appended to sst in the
   order they are numbered, so an index is also the position of its <si> element. */
static long internString(const char *s, size_t n)
{
    /* Growing at half load leaves free slots, without which the probe loops would not end. The
       first call sees 0 >= 0 and allocates 65536 slots; with 32768 strings stored, the next call
       doubles them. */
    if (stringCount * 2 >= slotCount) {
        Slot *old = slots;
        size_t oldCount = slotCount;
        slotCount = slotCount ? slotCount * 2 : 1 << 16;
        slots = calloc(slotCount, sizeof(Slot));
        for (size_t i = 0; i < oldCount; ++i) {
            if (!old[i].text)
                continue;
            /* The wider mask can change a text's slot, so each one is placed anew. The old entries
               are distinct, so looking for a free slot is enough and no texts are compared. */
            size_t j = hash(old[i].text, old[i].len) & (slotCount - 1);
            while (slots[j].text)
                j = (j + 1) & (slotCount - 1);
            slots[j] = old[i];
        }
        free(old);
    }
    ++referenceCount;
    size_t j = hash(s, n) & (slotCount - 1);
    while (slots[j].text) {
        if (slots[j].len == n && memcmp(slots[j].text, s, n) == 0)
            return slots[j].index;
        j = (j + 1) & (slotCount - 1);
    }
    slots[j] = (Slot){s, n, (long)stringCount};
    puts0(&sst, "<si><t>");
    putEscaped(&sst, s, n);
    puts0(&sst, "</t></si>");
    return (long)stringCount++;
}

static char *readFile(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The extra byte keeps the request above zero, so an empty file is not mistaken for a failed
       allocation. */
    char *buf = malloc(*size + 1);
    if (buf && fread(buf, 1, *size, f) != *size) {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    return buf;
}

/* Turns a 0-based column into letters, last letter first, then reverses them. There is no zero
   digit, hence the col - 1: column 27 becomes 28, gives 'B', then 1, gives 'A', and ends as "AB". */
static void columnName(int col, char *out)
{
    char tmp[4];
    int n = 0;
    for (++col; col > 0; col = (col - 1) / 26)
        tmp[n++] = (char)('A' + (col - 1) % 26);
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    out[n] = 0;
}

static void buildSheet(char *tsv, size_t size, Buf *sheet)
{
    char cell[64];
    puts0(sheet, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    long row = 0;
    for (char *line = tsv, *end = tsv + size; line < end;) {
        char *eol = memchr(line, '\n', (size_t)(end - line));
        /* A last line without a newline ends at the end of the data. A final newline starts no
           further row, since line then equals end. */
        if (!eol)
            eol = end;
        ++row;
        snprintf(cell, sizeof cell, "<row r=\"%ld\">", row);
        puts0(sheet, cell);
        int col = 0;
        /* eol is included so that an empty field after a trailing tab is still visited. Empty
           fields advance col without writing a cell: "a\t\tb" in row 1 fills A1 and C1. */
        for (char *field = line; field <= eol; ++col) {
            char *tab = memchr(field, '\t', (size_t)(eol - field));
            char *stop = tab ? tab : eol;
            if (stop > field) {
                char name[8];
                columnName(col, name);
                snprintf(cell, sizeof cell, "<c r=\"%s%ld\" t=\"s\"><v>%ld</v></c>", name, row,
                         internString(field, (size_t)(stop - field)));
                puts0(sheet, cell);
            }
            field = stop + 1;
        }
        puts0(sheet, "</row>");
        line = eol + 1;
    }
    puts0(sheet, "</sheetData></worksheet>");
}

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static size_t deflateAll(struct libdeflate_compressor *c, const Buf *in)
{
    /* The bound is large enough for any input of this length, so the compression cannot run out of
       room. */
    size_t bound = libdeflate_deflate_compress_bound(c, in->len);
    char *out = malloc(bound);
    size_t n = libdeflate_deflate_compress(c, in->data, in->len, out, bound);
    free(out);
    return n;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDS.tsv\n", argv[0]);
        return 2;
    }
    size_t size;
    char *tsv = readFile(argv[1], &size);
    if (!tsv) {
        perror(argv[1]);
        return 1;
    }
    Buf sheet = {0}, strings = {0};
    buildSheet(tsv, size, &sheet);
    char head[256];
    /* Both counts are final only once buildSheet has interned the last cell, so the head is
       written afterwards and the collected items are copied in behind it. */
    snprintf(head, sizeof head,
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"http://schemas."
             "openxmlformats.org/spreadsheetml/2006/main\" count=\"%zu\" uniqueCount=\"%zu\">", referenceCount, stringCount);
    puts0(&strings, head);
    put(&strings, sst.data, sst.len);
    puts0(&strings, "</sst>");

    double start = now();
    /* Setting up the compressor and allocating the output buffers fall within the measured time;
       building the XML does not. */
    struct libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    size_t packed = deflateAll(c, &sheet) + deflateAll(c, &strings);
    libdeflate_free_compressor(c);
    double seconds = now() - start;
    printf("sheet_xml=%zu strings_xml=%zu unique=%zu deflated=%zu seconds=%.4f\n", sheet.len, strings.len,
           stringCount, packed, seconds);
    return 0;
}
