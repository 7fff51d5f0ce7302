#include "loxi-viewer/framescaler.h"
#include "loxi-viewer/scaledcanvas.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <condition_variable>
#include <mutex>

#include <vector>

using remoting::embedded::DesktopRect;
using Rects = std::vector<DesktopRect>;

namespace {

// A frame over an image of its own that names the parts it changed.
class TestFrame final : public remoting::embedded::DesktopFrame
{
public:
    TestFrame(QImage image, std::vector<DesktopRect> changed)
        : m_image(std::move(image)), m_changed(std::move(changed))
    {}
    std::int32_t width() const override { return m_image.width(); }
    std::int32_t height() const override { return m_image.height(); }
    std::int32_t stride() const override { return int(m_image.bytesPerLine()); }
    const std::uint8_t* data() const override { return m_image.constBits(); }
    std::int32_t changed_rect_count() const override
    {
        return m_changed.empty() ? DesktopFrame::changed_rect_count() : int(m_changed.size());
    }
    DesktopRect changed_rect(std::int32_t index) const override
    {
        return m_changed.empty() ? DesktopFrame::changed_rect(index) : m_changed.at(std::size_t(index));
    }

private:
    const QImage m_image;
    const std::vector<DesktopRect> m_changed;
};

// A desktop with what shows seams first: text, thin lines and sharp edges
// across the whole picture, and a gradient.
QImage desktop(const QSize& size, int variant)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20 + variant * 40, 40, 90));
    gradient.setColorAt(1, QColor(200, 220 - variant * 30, 240));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    for (int x = variant; x < size.width(); x += 37)
        painter.drawLine(x, 0, x, size.height());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int y = 16; y < size.height(); y += 18) {
        for (int x = 4 + variant * 3; x < size.width(); x += 360)
            painter.drawText(
                x, y, QStringLiteral("Invoice 4711 - total %1 EUR - report.pdf").arg(y * (variant + 1)));
    }
    return image;
}

// `rects` moved down by a step of their own, wrapping within `size`: each
// step of a stream changes other parts than the one before.
Rects movedForStep(const Rects& rects, const QSize& size, int step)
{
    Rects moved;
    for (const DesktopRect& r : rects) {
        const int room = size.height() - r.height + 1;
        moved.push_back({r.x, (r.y + step * size.height() / 5) % room, r.width, r.height});
    }
    return moved;
}

// `base` with new content in `rects`.
QImage changedIn(const QImage& base, const std::vector<DesktopRect>& rects, int variant)
{
    QImage image = base.copy();
    const QImage other = desktop(base.size(), variant);
    QPainter painter(&image);
    for (const DesktopRect& r : rects)
        painter.drawImage(QRect(r.x, r.y, r.width, r.height), other, QRect(r.x, r.y, r.width, r.height));
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = qMax(largest, qAbs(qRed(p[x]) - qRed(q[x])));
            largest = qMax(largest, qAbs(qGreen(p[x]) - qGreen(q[x])));
            largest = qMax(largest, qAbs(qBlue(p[x]) - qBlue(q[x])));
        }
    }
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(Rects)

class TestScaledCanvas final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partsMatchTheWhole_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<Rects>("changes");

        const Rects band{{0, 486, 1920, 108}};
        // The simulator's 64-pixel tiles, scattered, and odd rectangles that
        // end between two target pixels.
        const Rects tiles{{64, 0, 64, 64}, {640, 320, 128, 64}, {1856, 1016, 64, 64}, {1200, 700, 64, 64}};
        const Rects odd{{333, 101, 7, 211}, {1001, 999, 1, 1}, {0, 0, 1919, 3}};
        QTest::addRow("1920x1080 into 1280x720, band") << QSize(1920, 1080) << QSize(1280, 720) << band;
        QTest::addRow("1920x1080 into 1280x720, tiles") << QSize(1920, 1080) << QSize(1280, 720) << tiles;
        QTest::addRow("1920x1080 into 1013x600, odd") << QSize(1920, 1080) << QSize(1013, 600) << odd;
        QTest::addRow("1920x1080 into 640x360, tiles") << QSize(1920, 1080) << QSize(640, 360) << tiles;
        QTest::addRow("1920x1080 into 2500x1500, tiles") << QSize(1920, 1080) << QSize(2500, 1500) << tiles;
        QTest::addRow("1920x1080 into 1900x1070, odd") << QSize(1920, 1080) << QSize(1900, 1070) << odd;
    }

    // A picture brought up to date part by part is the picture scaled whole,
    // and that looks as the toolkit's smooth scaling does.
    void partsMatchTheWhole()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(Rects, changes);

        ScaledCanvas canvas(target);
        QImage picture = desktop(source, 0);
        const auto update = [](ScaledCanvas& into, const QImage& image, const Rects& changed) {
            const auto frame = std::make_shared<TestFrame>(image, changed);
            return into.update(frame, ScaledCanvas::changedRegion(*frame));
        };
        ImageFramePtr scaled = update(canvas, picture, Rects{});
        QCOMPARE(canvas.lastChange(), QRegion(scaled->rect()));
        // The two pictures the canvas alternates between each see changes
        // made while the other was handed out: each step changes other parts,
        // so a picture that missed the other's changes shows old content.
        // Each differs from the one before only where the canvas says: the
        // view paints only there.
        for (int variant = 1; variant <= 4; ++variant) {
            QImage shown = *scaled;
            const Rects step = movedForStep(changes, source, variant);
            picture = changedIn(picture, step, variant);
            scaled = update(canvas, picture, step);
            {
                QPainter painter(&shown);
                painter.setClipRegion(canvas.lastChange());
                painter.drawImage(0, 0, *scaled);
            }
            QCOMPARE(largestDifference(shown, *scaled), 0);
        }
        ScaledCanvas fresh(target);
        const ImageFramePtr whole = update(fresh, picture, Rects{});
        QCOMPARE(scaled->size(), source.scaled(target, Qt::KeepAspectRatio));
        QCOMPARE(largestDifference(*scaled, *whole), 0);

        const QImage toolkit = picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(toolkit.size(), scaled->size());
        // Rounding differs by a level or two; where the picture grows, the
        // toolkit places pixel centres a tenth of a pixel off, a few levels
        // more at sharp edges. A shifted or seamed picture differs by far
        // more at every edge.
        QVERIFY2(largestDifference(*scaled, toolkit) <= 12,
                 qPrintable(QString::number(largestDifference(*scaled, toolkit))));
        QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
        scaled->save(
            QStringLiteral(ARTEFACT_DIR "/scaled-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    }

    // Frames that come while the last image waits for the GUI thread are not
    // scaled: only the newest is, once the image was taken, with the changes
    // of the ones it replaced.
    void scalesOnlyFramesShown()
    {
        const QSize source(1920, 1080);
        const QSize target(1280, 720);
        std::mutex mutex;
        std::condition_variable delivered;
        std::vector<std::pair<ImageFramePtr, DesktopFramePtr>> images;
        const auto waitForImages = [&](std::size_t count, std::chrono::milliseconds timeout) {
            std::unique_lock<std::mutex> lock(mutex);
            return delivered.wait_for(lock, timeout, [&] { return images.size() >= count; });
        };
        FrameScaler scaler(target, [&](ImageFramePtr image, DesktopFramePtr frame, QRegion) {
            const std::lock_guard<std::mutex> lock(mutex);
            images.emplace_back(std::move(image), std::move(frame));
            delivered.notify_all();
        });
        QImage picture = desktop(source, 0);
        scaler.submit(std::make_shared<TestFrame>(picture, Rects{}));
        QVERIFY(waitForImages(1, std::chrono::seconds(20)));
        // Each of these changes a part of its own; none is shown on its own.
        std::vector<DesktopFramePtr> frames;
        for (int i = 0; i < 20; ++i) {
            const Rects changed{{i * 90, i * 50, 64, 64}};
            picture = changedIn(picture, changed, i % 4 + 1);
            frames.push_back(std::make_shared<TestFrame>(picture, changed));
            scaler.submit(frames.back());
        }
        // Nothing comes while the first image is not taken (a scaler that
        // scales every frame would have delivered the next one by then).
        QVERIFY(!waitForImages(2, std::chrono::milliseconds(500)));
        scaler.taken();
        QVERIFY(waitForImages(2, std::chrono::seconds(20)));
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(images.size(), std::size_t(2));
        QCOMPARE(images.back().second, frames.back());
        ScaledCanvas fresh(target);
        const ImageFramePtr whole = fresh.update(frames.back(), QRect(QPoint(0, 0), source));
        QCOMPARE(largestDifference(*images.back().first, *whole), 0);
    }

    void flatColourStays()
    {
        QImage flat(QSize(1366, 768), QImage::Format_RGB32);
        flat.fill(QColor(0x12, 0x34, 0x56));
        for (const QSize& target : {QSize(700, 400), QSize(1366, 768), QSize(3000, 2000)}) {
            const ImageFramePtr scaled =
                ScaledCanvas(target).update(std::make_shared<TestFrame>(flat, Rects{}), flat.rect());
            QVERIFY(!scaled->isNull());
            for (const QPoint& at : {QPoint(0, 0), QPoint(scaled->width() - 1, scaled->height() - 1),
                                     QPoint(scaled->width() / 3, scaled->height() / 2)})
                QCOMPARE(scaled->pixel(at), qRgb(0x12, 0x34, 0x56));
        }
    }
};

KESTRANE_TEST_MAIN_WITH(QGuiApplication, TestScaledCanvas)

#include "tst_scaledcanvas.moc"
