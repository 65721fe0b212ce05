/* libze4c from C, found with pkg-config:
 *     cc ze4c_example.c $(pkg-config --cflags --libs ze4c) -o ze4c_example */
#include <stdio.h>
#include <zesdk.h>

int main(void) {
    void* handle = NULL;
    if (!ZeSDKCreate(&handle)) return 1;
    printf("libze4c handle created; single frequency: %s\n", ZeSDKIsSingleFreq(handle) ? "yes" : "no");
    ZeSDKDestroy(&handle);
    return handle == NULL ? 0 : 1;
}
