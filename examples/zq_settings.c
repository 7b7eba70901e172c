/* Prints the settings that the loaded zizorevu library read from its client
   service file at start-up (the file is found through ZI_VIR_PATH, else in
   /etc). Uses only the public headers. */
#include <stdio.h>
#include <stdlib.h>

#include <zizorevu/zq_host.h>

int main(void)
{
    size_t length = zq_host_describe_settings(NULL, 0);
    char* text = malloc(length + 1);
    if (text == NULL) {
        fprintf(stderr, "zq_settings: out of memory\n");
        return 1;
    }
    zq_host_describe_settings(text, length + 1);
    fputs(text, stdout);
    free(text);
    return 0;
}
