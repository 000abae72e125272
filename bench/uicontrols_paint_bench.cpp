// One repaint of each of the screens' controls, rendered into an image at
// device pixel ratio 1 and 2 on the offscreen platform, beside the Qt control
// a user would pick instead in the Fusion style, dressed alike (size, title,
// icon). Each control is one row of kControls; its peer is rendered in the
// same run, interleaved. Target: ours <= 2x the Qt control (and, for a row
// with one, an absolute bound on the repaint). A row may also say how to
// change the control's look between repaints (an animation frame): that
// repaint is shown beside the same peer, without a target.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>

#include <ZVControls/ZVFlatButton.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "RatioReporter.h"
#include "UIControls/DiscreteLevelIndicator.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSwitch.h"

namespace {

constexpr double kTargetRatio = 2.0;
const QSize kButtonSize(120, 32);
const QString kTitle = QStringLiteral("Call");

// A 16x16 point round icon with an antialiased edge, drawn at 2x as the
// application's images are.
QImage Icon() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(2, 2, 28, 28));
    }
    image.setDevicePixelRatio(2);
    return image;
}

std::unique_ptr<QWidget> MakeHvnFlatButton() {
    auto button = std::make_unique<orvo::HVNFlatButton>();
    button->resize(kButtonSize);
    button->setText(kTitle);
    button->setCornerRadius(6);
    button->setBorderWidth(1);
    button->setButtonColor(QColor(0xE4, 0xE6, 0xEA));
    button->setBorderColor(QColor(0xA7, 0xB0, 0xC0));
    button->setTextColor(QColor(0x20, 0x20, 0x20));
    button->setImage(Icon());
    button->setImagePosition(orvo::HVNFlatButton::ImagePosition::ImageLeft);
    button->setHvnImageHugsTitle(true);
    return button;
}

std::unique_ptr<QWidget> MakeZvFlatButton() {
    auto button = std::make_unique<zvcontrols::ZVFlatButton>();
    button->resize(kButtonSize);
    button->setTitle(kTitle);
    button->setCornerRadius(6);
    button->setBorderWidth(1);
    return button;
}

std::unique_ptr<QWidget> MakePushButton(bool withIcon) {
    auto button = std::make_unique<QPushButton>(kTitle);
    button->resize(kButtonSize);
    if (withIcon) {
        button->setIcon(QIcon(QPixmap::fromImage(Icon())));
        button->setIconSize(QSize(16, 16));
    }
    return button;
}

std::unique_ptr<QWidget> MakeSwitch() {
    auto toggle = std::make_unique<orvo::HVNSwitch>();
    toggle->resize(40, 20);
    toggle->setIsOn(true);
    return toggle;
}

// Fusion's nearest control: a checked push button of the switch's size.
std::unique_ptr<QWidget> MakeCheckedPushButton() {
    auto button = std::make_unique<QPushButton>();
    button->resize(40, 20);
    button->setCheckable(true);
    button->setChecked(true);
    return button;
}

// A microphone meter: ten marks, warning at 7, critical at 9.
std::unique_ptr<QWidget> MakeLevelIndicator() {
    auto meter = std::make_unique<orvo::DiscreteLevelIndicator>();
    meter->resize(120, 12);
    meter->setMinValue(0);
    meter->setMaxValue(10);
    meter->setWarningValue(7);
    meter->setCriticalValue(9);
    meter->setDoubleValue(6);
    return meter;
}

std::unique_ptr<QWidget> MakeProgressBar() {
    auto bar = std::make_unique<QProgressBar>();
    bar->resize(120, 12);
    bar->setRange(0, 100);
    bar->setValue(60);
    bar->setTextVisible(false);
    return bar;
}

struct Control {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    const char* peerName;
    std::function<std::unique_ptr<QWidget>()> makePeer;
    // An absolute bound on one repaint, where the control has one.
    std::optional<double> targetNs;
    // A new look for repaint `n`, where the control has one.
    std::function<void(QWidget&, int n)> changeLook;
    // The same change of the peer, where it has one: then that repaint is
    // compared like for like, with the target.
    std::function<void(QWidget&, int n)> changePeerLook;
};

const QColor kFills[] = {QColor(0xE4, 0xE6, 0xEA), QColor(0x31, 0xAC, 0xEF)};

const Control kControls[] = {
    {"HVNFlatButton", MakeHvnFlatButton, "QPushButton+icon", [] { return MakePushButton(true); },
     std::nullopt,
     [](QWidget& w, int n) { static_cast<orvo::HVNFlatButton&>(w).setButtonColor(kFills[n % 2]); }},
    {"ZVFlatButton", MakeZvFlatButton, "QPushButton", [] { return MakePushButton(false); },
     std::nullopt,
     [](QWidget& w, int n) {
         auto& button = static_cast<zvcontrols::ZVFlatButton&>(w);
         button.setBackgroundNormalColor(kFills[n % 2]);
         button.setColors();
     }},
    {"HVNSwitch", MakeSwitch, "QPushButton-checked", MakeCheckedPushButton, std::nullopt,
     [](QWidget& w, int n) { static_cast<orvo::HVNSwitch&>(w).setIsOn(n % 2); },
     [](QWidget& w, int n) { static_cast<QPushButton&>(w).setChecked(n % 2); }},
    // A meter repaints for a new level.
    {"DiscreteLevelIndicator", MakeLevelIndicator, "QProgressBar", MakeProgressBar, 200e3,
     [](QWidget& w, int n) {
         static_cast<orvo::DiscreteLevelIndicator&>(w).setDoubleValue(n % 11);
     },
     [](QWidget& w, int n) { static_cast<QProgressBar&>(w).setValue(n % 11 * 10); }},
};

constexpr double kScales[] = {1, 2};

void BM_Paint(benchmark::State& state, const std::function<std::unique_ptr<QWidget>()>& make,
              qreal dpr, const std::function<void(QWidget&, int)>& changeLook) {
    const std::unique_ptr<QWidget> widget = make();
    QImage image(widget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    int n = 0;
    for (auto _ : state) {
        if (changeLook) {
            changeLook(*widget, ++n);
        }
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}

std::string RunName(const char* widget, double dpr, bool changing = false) {
    return std::string("BM_Paint/") + widget + (changing ? "/changing/" : "/") +
           std::to_string(static_cast<int>(dpr));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // The Qt peers in Fusion; our controls draw themselves.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // A peer shared by several rows runs once.
    std::set<std::string> registered;
    for (const Control& control : kControls) {
        for (const double dpr : kScales) {
            for (const bool ours : {true, false}) {
                const auto& make = ours ? control.make : control.makePeer;
                const std::string name = RunName(ours ? control.name : control.peerName, dpr);
                if (!registered.insert(name).second) {
                    continue;
                }
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [&make, dpr](benchmark::State& state) { BM_Paint(state, make, dpr, {}); })
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
            }
            if (control.changePeerLook) {
                benchmark::RegisterBenchmark(RunName(control.peerName, dpr, true).c_str(),
                                             [&control, dpr](benchmark::State& state) {
                                                 BM_Paint(state, control.makePeer, dpr,
                                                          control.changePeerLook);
                                             })
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
            }
            if (control.changeLook) {
                benchmark::RegisterBenchmark(RunName(control.name, dpr, true).c_str(),
                                             [&control, dpr](benchmark::State& state) {
                                                 BM_Paint(state, control.make, dpr,
                                                          control.changeLook);
                                             })
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
    zor::bench::RatioReporter reporter("ours", "Qt (Fusion)");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    for (const Control& control : kControls) {
        for (const double dpr : kScales) {
            const std::string what = std::string(control.name) + " vs " + control.peerName +
                                     ", scale " + std::to_string(static_cast<int>(dpr));
            reporter.PrintRatio(what, RunName(control.name, dpr), RunName(control.peerName, dpr),
                                kTargetRatio);
            if (control.changeLook) {
                const bool alike = static_cast<bool>(control.changePeerLook);
                reporter.PrintRatio(what + ", a new look each repaint",
                                    RunName(control.name, dpr, true),
                                    RunName(control.peerName, dpr, alike),
                                    alike ? std::optional<double>(kTargetRatio) : std::nullopt);
            }
            if (control.targetNs) {
                reporter.PrintTarget((what + ", one repaint").c_str(), RunName(control.name, dpr),
                                     *control.targetNs);
                if (control.changeLook) {
                    reporter.PrintTarget((what + ", one repaint for a new look").c_str(),
                                         RunName(control.name, dpr, true), *control.targetNs);
                }
            }
        }
    }
    return 0;
}
