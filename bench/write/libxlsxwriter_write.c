/* Writes the records of a TSV file (header line first) as text cells into a
 * new workbook with libxlsxwriter in constant-memory mode.
 * Build: cc -O2 -o w libxlsxwriter_write.c -lxlsxwriter    Run: w RECORDS.tsv OUT.xlsx */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s RECORDS.tsv OUT.xlsx\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    lxw_workbook_options options = {.constant_memory = LXW_TRUE};
    lxw_workbook *book = workbook_new_opt(argv[2], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Data");
    char *line = NULL;
    size_t cap = 0;
    ssize_t len;
    lxw_row_t row = 0;
    while ((len = getline(&line, &cap, in)) > 0) {
        if (line[len - 1] == '\n')
            line[len - 1] = 0;
        lxw_col_t col = 0;
        for (char *field = line, *tab; field; field = tab ? tab + 1 : NULL, ++col) {
            tab = strchr(field, '\t');
            if (tab)
                *tab = 0;
            if (*field)
                worksheet_write_string(sheet, row, col, field, NULL);
        }
        ++row;
    }
    free(line);
    fclose(in);
    lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR) {
        fprintf(stderr, "workbook_close: %s\n", lxw_strerror(err));
        return 1;
    }
    printf("rows=%u\n", row);
    return 0;
}
