// Placeholder for the inventory views: three empty frames, and a refresh that runs every
// category's query and fills the computer labels, so that the main window around them
// can be started and tested before the real views are merged in.
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "desktop/inventory_views.h"
#include "foundation/categories.h"
#include "platform/system_queries/system_queries.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::desktop {

// Plain QWidget subclasses without Q_OBJECT. CreateInformationFrames stores them in the parts
// under these types.
class TFrameGeneralInformation : public QWidget {
 public:
  using QWidget::QWidget;
};
class TFrameSoftwareInformation : public QWidget {
 public:
  using QWidget::QWidget;
};
class TFrameHardwareInformation : public QWidget {
 public:
  using QWidget::QWidget;
};

namespace {

// The area must already have a layout, which CreateInformationFrames creates first. Each frame is
// named by its objectName and starts hidden.
template <typename Frame>
Frame* MakeFrame(QWidget* area, const char* name) {
  auto* frame = new Frame(area);
  frame->setObjectName(name);
  area->layout()->addWidget(frame);
  frame->hide();
  return frame;
}

// Sets the visibility of each created frame, so a null shown hides all three.
void ShowOnly(TMainWindowParts& parts, QWidget* shown) {
  for (QWidget* frame : {static_cast<QWidget*>(parts.FrameGeneralInformation),
                         static_cast<QWidget*>(parts.FrameSoftwareInformation),
                         static_cast<QWidget*>(parts.FrameHardwareInformation)}) {
    if (frame) frame->setVisible(frame == shown);
  }
}

}  // namespace

void CreateInformationFrames(TMainWindowParts& parts) {
  auto* layout = new QVBoxLayout(parts.InformationArea);
  layout->setContentsMargins(0, 0, 0, 0);
  parts.FrameGeneralInformation = MakeFrame<TFrameGeneralInformation>(parts.InformationArea, "FrameGeneralInformation");
  parts.FrameSoftwareInformation =
      MakeFrame<TFrameSoftwareInformation>(parts.InformationArea, "FrameSoftwareInformation");
  parts.FrameHardwareInformation =
      MakeFrame<TFrameHardwareInformation>(parts.InformationArea, "FrameHardwareInformation");
  ShowGeneralFrame(parts);
}

void RefreshInventory(TMainWindowParts& parts) {
  std::string hostName;
  std::string address;
  // The three computer labels are set only when the host name and address lookup succeeds.
  if (GetLocalHostNameAndIP(hostName, address)) {
    std::string user;
    GetLoggedOnUserName(user);
    parts.TntLabelComputerName->setText(QString::fromStdString(hostName));
    parts.TntLabelIP->setText(QString::fromStdString(address));
    parts.TntLabelCurrentUsername->setText(QString::fromStdString(user));
  }
  // Only the WMI categories (HasCounts) are queried, on "." in root\CIMV2. The call fills Results
  // and InstanceCount, and its return value becomes PropertyCount. Registry and driver categories
  // are skipped.
  for (int index = 0; index < CategoryCount; ++index) {
    const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(index)];
    if (!definition.HasCounts()) continue;
    TCategoryState& category = Categories[index];
    category.PropertyCount =
        RunWmiQuery(".", "root\\CIMV2", "", "", definition.RecordType, category.Results, category.InstanceCount);
  }
}

// Ignores the node text and always shows the general frame.
void ShowCategory(TMainWindowParts& parts, const QString&) { ShowGeneralFrame(parts); }
void ShowGeneralFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameGeneralInformation); }
void ShowSoftwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameSoftwareInformation); }
void ShowHardwareFrame(TMainWindowParts& parts) { ShowOnly(parts, parts.FrameHardwareInformation); }
// Does nothing; the summary list is not built here.
void BuildGeneralSummary(TMainWindowParts&) {}

}  // namespace tallyvane::desktop
