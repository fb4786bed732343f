#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class SimPlaces;

// The desktop picture the simulated Mac ships with: evening dunes under a
// soft sky, drawn by us, written once as a PNG into the Mac's picture folder.
namespace DesktopPicture {

// Where it lives on the Mac.
QString path(const SimPlaces& places);
// Writes the picture when it is missing; false when it cannot be written.
bool install(const SimPlaces& places);
QImage draw(QSize size);

} // namespace DesktopPicture
