// The PNG, TGA and BMP writer the tests make their source images with, compiled once for them.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
