/*
 * Decodes texture images from the textures directory and prepares them for GL. LoadTextureImage
 * builds the path, decodes the file and maps its bytes per pixel to a GL format, giving up on
 * anything but 3 or 4. HasPackedRows tells whether the rows are laid out as
 * UploadMipmappedTexture's 4-byte unpack alignment expects. The upload builds the mipmaps into a
 * new texture.
 */
#include "render/texture.h"

#include "decoder/image_decoder.h"
#include "app/log.h"

#include <SDL/SDL.h>
#include <GL/glu.h>
#include <SDL/SDL_image.h>
#include <cstdio>

static const char *const TextureDirectory = "textures";

GLenum TextureFormatFor(int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    default:
        return 0;
    }
}

void SetClampedLinearParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

SDL_Surface *LoadTextureImage(const char *fileName, GLenum *format, char *path, size_t pathSize) {
    snprintf(path, pathSize, "%s/%s", TextureDirectory, fileName);
    SDL_Surface *image = LoadImageIsolated(path);
    if (!image) {
        fprintf(DebugLog, "ERROR: loading texture file %s failed with error: %s\n", path,
                SDL_GetError());
        return nullptr;
    }
    *format = TextureFormatFor(image->format->BytesPerPixel);
    if (*format == 0) {
        fprintf(DebugLog, "ERROR: file: %s is in unsupported pixel format!\n", path);
        SDL_FreeSurface(image);
        return nullptr;
    }
    return image;
}

int HasPackedRows(const SDL_Surface *image) {
    // The row's byte count is rounded up to a multiple of 4: a 3-pixel RGB row has 9 bytes, so a
    // pitch of 12 counts as packed.
    return image->pitch == ((image->w * image->format->BytesPerPixel + 3) & ~3) ? 1 : 0;
}

GLuint UploadMipmappedTexture(const SDL_Surface *image, GLenum format, GLint internalFormat) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The client pixel store is saved and put back, so the alignment and row length set for this
    // upload do not change later pixel transfers.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, image->w, image->h, format, GL_UNSIGNED_BYTE,
                      image->pixels);
    glPopClientAttrib();
    return texture;
}
