// QR codes as SVG, drawn on the server from libqrencode's modules: one path
// of unit squares, so that a phone's camera reads it at any size.
#include <qrencode.h>

#include <memory>
#include <string>

#include "server/html.h"

std::string qrsvg(std::string_view text, std::string_view label) {
    const std::string data(text);
    if (data.find('\0') != std::string::npos) return "";
    const std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code || code->width <= 0) return "";
    constexpr int QUIET = 4;  // modules of light ground around the code, as readers want
    const int width = code->width, side = width + 2 * QUIET;
    std::string path;
    for (int y = 0; y < width; y++)
        for (int x = 0; x < width; x++)
            if ((code->data[y * width + x] & 1) != 0)
                path += "M" + std::to_string(x + QUIET) + " " + std::to_string(y + QUIET) + "h1v1h-1z";
    const std::string size = std::to_string(side);
    return "<svg class=\"qr\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + size + " " + size +
           "\" role=\"img\" aria-label=\"" + htmlescape(label) + "\" shape-rendering=\"crispEdges\"><rect width=\"" +
           size + "\" height=\"" + size + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}
