#include "window/map/file_system_shades.h"

#include <algorithm>
#include <array>

#include "window/map/run_colours.h"

namespace sectorsmith {
namespace {

// Further from the base than the runs' tints and the plain grey go, so
// that the tinted greys stand apart from both by their lightness as well.
constexpr double kGreyShare = 0.28;

// How much of a hue's own colourfulness the grey takes: enough to tell the
// areas apart side by side, little enough to stay a grey.
constexpr double kHueShare = 0.25;

struct AreaLook {
  QRgb Hue;           // what the grey is tinted towards (unused for Other)
  const char* Words;  // the legend's name of the colour
  const char* Name;   // the legend's name of the area
};

constexpr std::array<AreaLook, kFileSystemAreas> kAreas = {{
    {0x5a8cf0, "grey-blue", "Boot sector"},
    {0x6ec85a, "grey-green", "FATs"},
    {0xf0aa3c, "grey-amber", "Root folder"},
    {0xb46ee6, "grey-violet", "File and folder data"},
    {0, "grey", "Bad and lost clusters"},
}};

const AreaLook& LookOf(FileSystemArea area) { return kAreas[static_cast<size_t>(area)]; }

int Clamped(double value) { return std::clamp(qRound(value), 0, 255); }

}  // namespace

std::optional<FileSystemArea> AreaOf(DiskUse use) {
  switch (use) {
    case DiskUse::BootSector:
    case DiskUse::Reserved:
      return FileSystemArea::BootSector;
    case DiskUse::Fat:
      return FileSystemArea::Fats;
    case DiskUse::RootFolder:
      return FileSystemArea::RootFolder;
    case DiskUse::File:
    case DiskUse::Folder:
      return FileSystemArea::Data;
    case DiskUse::Bad:
    case DiskUse::Lost:
      return FileSystemArea::Other;
    case DiskUse::None:
    case DiskUse::Free:
      break;
  }
  return std::nullopt;
}

QColor FileSystemAreaColour(FileSystemArea area, const QPalette& palette) {
  if (area == FileSystemArea::Other) return FileSystemColour(palette);
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const auto mix = [](int from, int to) { return from + (to - from) * kGreyShare; };
  const int grey =
      qGray(Clamped(mix(base.red(), text.red())), Clamped(mix(base.green(), text.green())),
            Clamped(mix(base.blue(), text.blue())));
  const QRgb hue = LookOf(area).Hue;
  // The hue's difference from its own grey, a little of it: the grey's
  // lightness stays, only a trace of colour is added.
  const int hueGrey = qGray(hue);
  const auto tinted = [&](int channel) { return Clamped(grey + (channel - hueGrey) * kHueShare); };
  return {tinted(qRed(hue)), tinted(qGreen(hue)), tinted(qBlue(hue))};
}

std::string FileSystemLegend(const DiskFileSystem& fileSystem) {
  bool other = false;
  for (const RowUse& use : fileSystem.Rows) {
    if (AreaOf(use.Use) == FileSystemArea::Other) {
      other = true;
      break;
    }
  }
  std::string text;
  for (const FileSystemArea area :
       {FileSystemArea::BootSector, FileSystemArea::Fats, FileSystemArea::RootFolder,
        FileSystemArea::Data, FileSystemArea::Other}) {
    if (area == FileSystemArea::Other && !other) continue;
    if (!text.empty()) text += "\n";
    text += std::string(LookOf(area).Name) + ": " + LookOf(area).Words;
  }
  return text;
}

}  // namespace sectorsmith
