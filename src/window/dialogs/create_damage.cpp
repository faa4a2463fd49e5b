/*
 * Words the findings of a WriteDamage as lines for the question. Boot and overwrite lines start
 * with the run's name and rows, looked up by slot, so the layout has to be the one the damage was
 * judged for.
 */
#include "window/dialogs/create_damage.h"

namespace sectorsmith {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "boot.bin (row 1): " before what the run does.
QString RunName(const Layout& layout, int slot) {
  return QStringLiteral("%1 (%2): ")
      .arg(QString::fromStdString(layout.Entry(slot).DisplayName()),
           QString::fromStdString(RowsText(layout.RunOf(slot))));
}

}  // namespace

CreateDamage FindCreateDamage(const WriteDamage& damage, const Layout& layout) {
  CreateDamage asked;
  if (!damage.Cleared.empty()) asked.Lines.append(QString::fromStdString(damage.Cleared));
  // BootSlot is looked up only once a warning is to be worded, so a damage without any needs no
  // valid slot here.
  for (const BootWarning warning : damage.Boot) {
    if (!AskedBefore(damage, warning)) continue;
    asked.Lines.append(RunName(layout, damage.BootSlot) + FromView(BootWarningText(warning)));
  }
  for (const RunOverwrite& overwrite : damage.Overwrites) {
    asked.Lines.append(RunName(layout, overwrite.Slot) + QString::fromStdString(overwrite.Text));
  }
  asked.CanKeepBlock = damage.CanKeepBlock;
  // The answer that keeps the file system must not hide what it costs.
  if (damage.CanKeepBlock && damage.KeepingBreaksBoot) {
    asked.Lines.append(QStringLiteral("With the parameter block kept: ") +
                       RunName(layout, damage.BootSlot) +
                       FromView(BootWarningText(BootWarning::KeptBlockOverCode)));
  }
  return asked;
}

}  // namespace sectorsmith
