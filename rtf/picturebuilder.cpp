#include "builder.h"

#include "document.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

// Pictures in the document: their size as the file states it, their image in the document's own
// resources, their bytes kept for the writer.

namespace rtf {

namespace {

constexpr double TwipsPerPixel = 15.0; // at 96 dpi
constexpr int MaxSide = 1 << 15;       // pixels; a larger stated size is damage
constexpr int MaxBoxSide = 512;        // a box is drawn at most this big and shown scaled

// The decoder for a PNG or JPEG picture's data, by what the data is: writers label a GIF as
// PNG now and then, and other readers show it all the same. Data that starts as no image at all
// is not handed to a decoder, which would only complain of it.
const char *decodableFormat(const Picture &pic)
{
    if ((pic.kind != "pngblip" && pic.kind != "jpegblip") || pic.data.size() <= 16)
        return nullptr;
    if (pic.data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (pic.data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (pic.data.startsWith("GIF87a") || pic.data.startsWith("GIF89a"))
        return "gif";
    return nullptr;
}

QSize imageSize(const Picture &pic)
{
    const char *format = decodableFormat(pic);
    if (!format)
        return {};
    QBuffer buffer;
    buffer.setData(pic.data);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    return reader.size();
}

// The picture's own size in twips when the file gives no goal size: a bitmap's pixels, a
// metafile's 0.01 mm.
QSizeF naturalTwips(const Picture &pic, QSize pixels)
{
    if (pixels.isValid())
        return QSizeF(pixels) * TwipsPerPixel;
    if (pic.kind == "dibitmap" || pic.kind == "wbitmap")
        return QSizeF(pic.width, pic.height) * TwipsPerPixel;
    return QSizeF(pic.width, pic.height) * (1440.0 / 2540.0);
}

double clampedSide(double px)
{
    return std::isfinite(px) ? std::clamp(px, 1.0, double(MaxSide)) : 1.0;
}

} // namespace

QString DocumentBuilder::boxImage(QSizeF size)
{
    const QSize box(std::min(MaxBoxSide, int(std::ceil(size.width()))), std::min(MaxBoxSide, int(std::ceil(size.height()))));
    const QString name = QStringLiteral("listron-pict:box-%1x%2").arg(box.width()).arg(box.height());
    if (m_imageNames.contains(name))
        return name;
    QImage image(box, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A grey edge; set pixel by pixel, as a painter would want a GUI application.
    const QRgb edge = qRgb(0x80, 0x80, 0x80);
    for (int x = 0; x < box.width(); ++x) {
        image.setPixel(x, 0, edge);
        image.setPixel(x, box.height() - 1, edge);
    }
    for (int y = 0; y < box.height(); ++y) {
        image.setPixel(0, y, edge);
        image.setPixel(box.width() - 1, y, edge);
    }
    m_cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    m_imageNames.insert(name);
    return name;
}

QString DocumentBuilder::pictureImage(const Picture &pic, QSizeF size)
{
    const char *format = decodableFormat(pic);
    if (!format)
        return boxImage(size);
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(pic.data);
    const QByteArray crop = QByteArray::number(pic.cropLeft) + ',' + QByteArray::number(pic.cropRight) + ','
        + QByteArray::number(pic.cropTop) + ',' + QByteArray::number(pic.cropBottom) + ','
        + QByteArray::number(pic.goalWidth) + ',' + QByteArray::number(pic.goalHeight);
    digest.addData(crop);
    const QString name = QStringLiteral("listron-pict:") + QString::fromLatin1(digest.result().toHex());
    if (m_imageNames.contains(name))
        return name;

    QBuffer buffer;
    buffer.setData(pic.data);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty() || qint64(full.width()) * full.height() > m_pixelBudget)
        return boxImage(size);
    // Cropping is in twips of the goal size, which stands for the whole image.
    const QSizeF whole = pic.goalWidth > 0 && pic.goalHeight > 0 ? QSizeF(pic.goalWidth, pic.goalHeight)
                                                                 : QSizeF(full) * TwipsPerPixel;
    const auto part = [](int crop, double of, int pixels) {
        return int(std::lround(std::clamp(crop / of, 0.0, 1.0) * pixels));
    };
    const int left = part(pic.cropLeft, whole.width(), full.width());
    const int right = part(pic.cropRight, whole.width(), full.width());
    const int top = part(pic.cropTop, whole.height(), full.height());
    const int bottom = part(pic.cropBottom, whole.height(), full.height());
    const QRect clip(left, top, full.width() - left - right, full.height() - top - bottom);
    if (clip.width() <= 0 || clip.height() <= 0)
        return boxImage(size);
    if (clip != QRect(QPoint(), full))
        reader.setClipRect(clip);
    // Twice the size shown is enough for a screen at 200 %; a bigger image would only hold memory.
    const QSize shown(int(std::ceil(size.width() * 2)), int(std::ceil(size.height() * 2)));
    if (qint64(clip.width()) * clip.height() > 4 * qint64(shown.width()) * shown.height())
        reader.setScaledSize(clip.size().scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    m_pixelBudget -= qint64(full.width()) * full.height();
    if (image.isNull())
        return boxImage(size);
    m_cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    m_imageNames.insert(name);
    return name;
}

QTextImageFormat DocumentBuilder::pictureFormat(const Picture &pic, const CharStyle &style)
{
    const QSize pixels = pic.goalWidth > 0 && pic.goalHeight > 0 ? QSize() : imageSize(pic);
    const QSizeF whole = pic.goalWidth > 0 && pic.goalHeight > 0 ? QSizeF(pic.goalWidth, pic.goalHeight)
                                                                 : naturalTwips(pic, pixels);
    const auto visible = [](double side, int a, int b) {
        return std::max(side - std::max(a, 0) - std::max(b, 0), 0.0);
    };
    const double scaleX = pic.scaleX > 0 ? pic.scaleX / 100.0 : 1.0;
    const double scaleY = pic.scaleY > 0 ? pic.scaleY / 100.0 : 1.0;
    const QSizeF size(clampedSide(visible(whole.width(), pic.cropLeft, pic.cropRight) * scaleX / TwipsPerPixel),
                      clampedSide(visible(whole.height(), pic.cropTop, pic.cropBottom) * scaleY / TwipsPerPixel));

    QTextImageFormat f;
    f.merge(charFormat(style));
    f.setName(pictureImage(pic, size));
    f.setWidth(size.width());
    f.setHeight(size.height());
    f.setProperty(PictureKindProperty, pic.kind);
    f.setProperty(PictureWordsProperty, pic.words);
    f.setProperty(PictureDataProperty, pic.data);
    return f;
}

void DocumentBuilder::picture(const Picture &pic, const CharStyle &style)
{
    if (m_blockPending)
        openBlock();
    flushRun();
    m_ops.push_back({Op::InsertImage, int(m_images.size()), 0, 0});
    m_images.push_back(pictureFormat(pic, style));
    m_blockEmpty = false;
    if (m_ops.size() >= BatchOps)
        runBatch();
}

void copyPictures(const QTextDocument &from, QTextDocument &to)
{
    const QList<QTextFormat> formats = from.allFormats();
    for (const QTextFormat &f : formats) {
        if (!f.isImageFormat())
            continue;
        const QUrl url(f.toImageFormat().name());
        if (!url.toString().startsWith(u"listron-pict:"))
            continue;
        // Only what from holds: resource() would ask loadResource() for anything else.
        const QVariant image = from.resource(QTextDocument::ImageResource, url);
        if (image.isValid())
            to.addResource(QTextDocument::ImageResource, url, image);
    }
}

} // namespace rtf
