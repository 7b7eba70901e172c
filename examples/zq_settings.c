/* Prints the settings that the loaded zizorevu library read from its client
   service file at start-up (the file is found through ZI_VIR_PATH, else in
   /etc), with the name of the code page beside CHAR_CODE's number. Uses
   only the public headers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zizorevu/zq_code_page.h>
#include <zizorevu/zq_host.h>

/* The name CHAR_CODE gives a code page, or NULL for a number of none. */
static const char* code_page_name(long id)
{
    switch (id) {
    case PG_UTF8: return "PG_UTF8";
    case PG_GBK: return "PG_GBK";
    case PG_BIG5: return "PG_BIG5";
    case PG_ISO_8859_9: return "PG_ISO_8859_9";
    case PG_EUC_JP: return "PG_EUC_JP";
    case PG_EUC_KR: return "PG_EUC_KR";
    case PG_KOI8R: return "PG_KOI8R";
    case PG_ISO_8859_1: return "PG_ISO_8859_1";
    case PG_SQL_ASCII: return "PG_SQL_ASCII";
    case PG_GB18030: return "PG_GB18030";
    case PG_ISO_8859_11: return "PG_ISO_8859_11";
    case PG_UTF16: return "PG_UTF16";
    default: return NULL;
    }
}

int main(void)
{
    static const char key[] = "CHAR_CODE = ";
    size_t length = zq_host_describe_settings(NULL, 0);
    char* text = malloc(length + 1);
    if (text == NULL) {
        fprintf(stderr, "zq_settings: out of memory\n");
        return 1;
    }
    zq_host_describe_settings(text, length + 1);
    for (char* line = text; *line != '\0';) {
        char* end = strchr(line, '\n');
        size_t n = end != NULL ? (size_t)(end - line) : strlen(line);
        fwrite(line, 1, n, stdout);
        if (strncmp(line, key, sizeof key - 1) == 0) {
            const char* name = code_page_name(strtol(line + sizeof key - 1, NULL, 10));
            if (name != NULL)
                printf(" (%s)", name);
        }
        if (end == NULL)
            break;
        putchar('\n');
        line = end + 1;
    }
    free(text);
    return 0;
}
