/* libze4c from C, found with pkg-config:
 *     cc ze4c_example.c $(pkg-config --cflags --libs ze4c) -o ze4c_example */
#include <stdio.h>
#include <ze4c_export.h>

/* The correction interface's header is C++; its one call used here, declared for C. */
ZE4C_EXPORT void zetcorrGetVersion(char* pcDllVersion);

int main(void) {
    char version[64];
    zetcorrGetVersion(version);
    printf("%s\n", version);
    return 0;
}
