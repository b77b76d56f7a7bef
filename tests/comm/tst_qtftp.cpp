// The download queue against a real FTP server (tools/ftp_server.py on 127.0.0.1),
// with the instrument's folder layout, real files on disk and injected faults.

#include "AppGlobals.h"
#include "FtpProgressDialog.h"
#include "FtpTestServer.h"
#include "OperatorMessages.h"
#include "QtFTP.h"

#include <QtTest>

#include <QAbstractButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString Project = QStringLiteral("1733900000123");
const QString Point = QStringLiteral("7");
const QString PointFolder = QStringLiteral("mnt/DATA/%1/%2").arg(Project, Point);

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QString channelFile(int group, int channel)
{
    return QStringLiteral("/%1_CH%2.dat").arg(group).arg(channel);
}

// Answers as the real servers do not: the greeting and the PASV reply as given (the data
// port's high byte raised by highByteOffset), and the session closed right after "226"
// while the file's data connection stays open a moment longer.
class ScriptedFtpServer : public QObject
{
public:
    ScriptedFtpServer(const QByteArray& greeting, const QByteArray& passiveReply, qint64 highByteOffset,
                      const QByteArray& content)
        : greeting(greeting), passiveReply(passiveReply), highByteOffset(highByteOffset), content(content)
    {
        control.listen(QHostAddress::LocalHost, 0);
        passive.listen(QHostAddress::LocalHost, 0);
        connect(&control, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* session = control.nextPendingConnection();
            session->write(this->greeting);
            connect(session, &QTcpSocket::readyRead, this, [this, session] { answer(session); });
        });
    }
    QString baseUrl() const { return instrumentFtpBaseUrl(QStringLiteral("127.0.0.1"), control.serverPort()); }

private:
    void answer(QTcpSocket* session)
    {
        while (session->canReadLine()) {
            const QByteArray verb = session->readLine().left(4);
            if (verb == "USER")
                session->write("331 Password.\r\n");
            else if (verb == "PASS")
                session->write("230 Logged in.\r\n");
            else if (verb == "TYPE")
                session->write("200 Binary.\r\n");
            else if (verb == "SIZE")
                session->write("213 " + QByteArray::number(content.size()) + "\r\n");
            else if (verb == "PASV")
                session->write(QByteArray(passiveReply)
                                   .replace("%1", QByteArray::number(passive.serverPort() / 256 + highByteOffset))
                                   .replace("%2", QByteArray::number(passive.serverPort() % 256)));
            else if (verb == "RETR")
                sendFile(session);
        }
    }
    void sendFile(QTcpSocket* session)
    {
        // The client asks only once its data connection stands.
        if (!passive.hasPendingConnections())
            passive.waitForNewConnection(5000);
        QTcpSocket* dataSocket = passive.nextPendingConnection();
        if (!dataSocket)
            return;
        session->write("150 Sending.\r\n");
        dataSocket->write(content);
        session->write("226 Done.\r\n");
        session->disconnectFromHost();
        QTimer::singleShot(300, dataSocket, [dataSocket] { dataSocket->disconnectFromHost(); });
    }

    QTcpServer control;
    QTcpServer passive;
    QByteArray greeting;
    QByteArray passiveReply;
    qint64 highByteOffset;
    QByteArray content;
};

struct PostedBox
{
    NoticeIcon icon;
    QString title;
    QString text;
};

} // namespace

class TestQtFtp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numbersAndLabels();
    void groupBatchArrivesWhole();
    void laterGroupQueuedBeforeEndGivesOneFinished();
    void informationFilesHandedOverThroughTempFile();
    void missingFileReported();
    void localFileThatCannotBeOpenedFailsAlone();
    void redownloadReplacesWholeFile();
    void stalledTransferRetried();
    void stalledTransferGivenUpWithError();
    void writeErrorReported();
    void cutOffTransfersRetried();
    void oddRepliesRead();
    void exportBatchAnnouncesNoGroup();
    void cancelStopsTransferAndKeepsOldFile();
    void cancelUnderDropsOnlyThatFolder();
    void errorsWhileBoxOpenAreKept();
    void slowTransferOfUnknownSize();
    void serverStopsWithItsTestProcess();

private:
    void makeGroup(int group, int baseSize);
    QString remote(int group, int channel) const { return PointFolder + channelFile(group, channel); }
    QString local(int group, int channel) const { return localDir->path() + "/proj/" + Point + channelFile(group, channel); }
    QString served(int group, int channel) const { return rootDir->path() + "/" + remote(group, channel); }
    bool waitIdle(QtFTP& ftp, int timeoutMs = 60000);
    bool batchEnded(QtFTP& ftp, QSignalSpy& finished);
    void downloadChannels(QtFTP& ftp, int group, int firstChannel, int lastChannel);
    bool channelsArrivedWhole(int group, int firstChannel, int lastChannel) const;
    void connectDialog(QtFTP& ftp, FtpProgressDialog& dialog);
    QStringList leftoverTemporaryFiles() const;

    QScopedPointer<QTemporaryDir> rootDir;
    QScopedPointer<QTemporaryDir> localDir;
    QList<PostedBox> boxes;
};

void TestQtFtp::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral("/usr/bin/python3")));
    qRegisterMetaType<int64_t>("int64_t");
}

void TestQtFtp::init()
{
    rootDir.reset(new QTemporaryDir);
    localDir.reset(new QTemporaryDir);
    QVERIFY(rootDir->isValid() && localDir->isValid());
    AppDirPath = localDir->path() + "/app";
    boxes.clear();
    setMessageBoxReceiver([this](NoticeIcon icon, const QString& title, const QString& text) {
        boxes.append({icon, title, text});
    });
}

void TestQtFtp::cleanup()
{
    setMessageBoxReceiver(MessageBoxReceiver());
}

void TestQtFtp::makeGroup(int group, int baseSize)
{
    for (int channel = 1; channel <= 6; ++channel)
        QVERIFY(writeFile(served(group, channel), randomBytes(baseSize + 977 * channel, quint32(group * 10 + channel))));
}

bool TestQtFtp::waitIdle(QtFTP& ftp, int timeoutMs)
{
    // Idle, and the queued message box (if any) delivered.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        if (!ftp.isBusy()) {
            QTest::qWait(100);
            if (!ftp.isBusy())
                return true;
        }
    }
    return false;
}

// A batch announced its group, then the queue went idle.
bool TestQtFtp::batchEnded(QtFTP& ftp, QSignalSpy& finished)
{
    return finished.wait(60000) && waitIdle(ftp);
}

void TestQtFtp::downloadChannels(QtFTP& ftp, int group, int firstChannel, int lastChannel)
{
    for (int channel = firstChannel; channel <= lastChannel; ++channel)
        ftp.download(remote(group, channel), local(group, channel));
}

bool TestQtFtp::channelsArrivedWhole(int group, int firstChannel, int lastChannel) const
{
    for (int channel = firstChannel; channel <= lastChannel; ++channel)
        if (readFile(local(group, channel)) != readFile(served(group, channel))) {
            qWarning("%s differs from the served file", qPrintable(local(group, channel)));
            return false;
        }
    return true;
}

void TestQtFtp::connectDialog(QtFTP& ftp, FtpProgressDialog& dialog)
{
    connect(&ftp, &QtFTP::progressVisibleChanged, &dialog, &QWidget::setVisible);
    connect(&ftp, &QtFTP::progressLabelChanged, &dialog, &QProgressDialog::setLabelText);
    connect(&ftp, &QtFTP::progressChanged, &dialog, &FtpProgressDialog::setTransferProgress);
    connect(&ftp, &QtFTP::progressReset, &dialog, &QProgressDialog::reset);
    connect(&dialog, &QProgressDialog::canceled, &ftp, &QtFTP::cancelAll);
}

// Files of the point folder that are not channel files: temporary files left behind.
QStringList TestQtFtp::leftoverTemporaryFiles() const
{
    QStringList left;
    for (const QString& name : QDir(localDir->path() + "/proj/" + Point).entryList(QDir::Files))
        if (!name.endsWith(QLatin1String(".dat")))
            left << name;
    return left;
}

void TestQtFtp::numbersAndLabels()
{
    QCOMPARE(channelFileGroup("1_CH1.dat"), 1);
    QCOMPARE(channelFileGroup("12_CH3.dat"), 12);
    QCOMPARE(channelFileGroup("20_CH6.dat"), 20);
    QCOMPARE(channelFileGroup("x1_CH1.dat"), 0);
    QCOMPARE(channelFileGroup("_CH1.dat"), 0);

    // Less than a second: whole-number arithmetic would divide by zero here.
    QCOMPARE(transferSpeedMBps(3 * 1048576 / 2, 500), 3.0);
    QCOMPARE(transferSpeedMBps(1048576, 0), 0.0);

    const QString known = transferProgressLabel("/p/7/12_CH1.dat", 3 * 1048576 / 2, 2 * 1048576, 500, 2);
    QVERIFY2(known.contains("7/12_CH1.dat (2.00MB)"), qPrintable(known));
    QVERIFY2(known.contains(" 3.00MB/s"), qPrintable(known));
    QVERIFY2(known.endsWith("<br>剩余2个文件"), qPrintable(known));
    const QString unknown = transferProgressLabel("/p/7/12_CH1.dat", 1048576, -1, 250, 0);
    QVERIFY2(!unknown.contains('-') && !unknown.contains("MB)") && unknown.contains(" 4.00MB/s"), qPrintable(unknown));
    QVERIFY(!unknown.contains("剩余"));

    QCOMPARE(instrumentFtpBaseUrl("127.0.0.1", 40021), QStringLiteral("ftp://kvpz:kvpz@127.0.0.1:40021/"));
    QCOMPARE(QUrl(instrumentFtpBaseUrl("127.0.0.1")).port(), 21);
}

void TestQtFtp::groupBatchArrivesWhole()
{
    makeGroup(12, 150000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    FtpProgressDialog dialog;
    connectDialog(ftp, dialog);
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    bool shownWhileBusy = false;
    connect(&ftp, &QtFTP::progressChanged, this, [&] { shownWhileBusy = shownWhileBusy || dialog.isVisible(); });

    QCOMPARE(dialog.windowTitle(), QStringLiteral("文件传输"));
    QCOMPARE(dialog.windowModality(), Qt::NonModal);
    QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)));
    QVERIFY(!dialog.isVisible());
    downloadChannels(ftp, 12, 1, 6);
    QVERIFY(ftp.isBusy());
    QVERIFY(dialog.isVisible());
    QVERIFY(batchEnded(ftp, finished));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 12);
    QVERIFY(channelsArrivedWhole(12, 1, 6));
    QVERIFY(shownWhileBusy);
    QVERIFY(!dialog.isVisible());
    QVERIFY(boxes.isEmpty());
    QCOMPARE(leftoverTemporaryFiles(), QStringList());

    // A trial run's files come from the instrument's trial folder into the point "-1".
    const QByteArray trial = randomBytes(30000, 5);
    QVERIFY(writeFile(rootDir->path() + "/tmp/TrySample/1_CH4.dat", trial));
    const QString trialLocal = localDir->path() + "/proj/-1/1_CH4.dat";
    finished.clear();
    ftp.download("tmp/TrySample/1_CH4.dat", trialLocal);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toInt(), 1);
    QCOMPARE(readFile(trialLocal), trial);
}

void TestQtFtp::laterGroupQueuedBeforeEndGivesOneFinished()
{
    makeGroup(1, 20000);
    makeGroup(2, 20000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    downloadChannels(ftp, 1, 1, 6);
    downloadChannels(ftp, 2, 1, 6);
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 2);
    QCOMPARE(readFile(local(1, 6)), readFile(served(1, 6)));
    QCOMPARE(readFile(local(2, 6)), readFile(served(2, 6)));
}

void TestQtFtp::informationFilesHandedOverThroughTempFile()
{
    const QByteArray table = "{\"ProjectTable\":[{\"ProjectID\":" + Project.toLatin1() + "}]}";
    const QByteArray info = "{\"About\":{\"ProjectName\":\"测线A\"}}";
    QVERIFY(writeFile(rootDir->path() + "/mnt/DATA/ProjectTable.js", table + '\0'));
    QVERIFY(writeFile(rootDir->path() + "/mnt/DATA/" + Project + "/ProjectInfo.js", info));
    makeGroup(3, 5000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    QStringList order;
    QByteArray tableJson, infoJson;
    connect(&ftp, &QtFTP::finished, this, [&](int group) { order << QString("finished %1").arg(group); });
    connect(&ftp, &QtFTP::newTableJson, this, [&](const QByteArray& json) {
        order << "table";
        tableJson = json;
        QVERIFY(!QFile::exists(AppDirPath + "/TempFile/ProjectTable.json") || json == table);
    });
    connect(&ftp, &QtFTP::newProjJson, this, [&](const QByteArray& json) {
        order << "info";
        infoJson = json;
    });

    // Served next, in front of the channel files still waiting.
    ftp.download(remote(3, 1), local(3, 1));
    ftp.download(remote(3, 2), local(3, 2));
    ftp.getTableJson();
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(order, QStringList({"table", "finished 3"}));
    QCOMPARE(tableJson, table); // without the trailing zero byte
    QVERIFY(!QFile::exists(AppDirPath + "/TempFile/ProjectTable.json"));

    // A table asked for while the group's last file is running ends the batch itself:
    // the group is still announced.
    order.clear();
    ftp.download(remote(3, 3), local(3, 3));
    ftp.getProjJson(Project.toLongLong());
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(order, QStringList({"info", "finished 3"}));
    QCOMPARE(infoJson, info);
    QVERIFY(!QFile::exists(AppDirPath + "/TempFile/ProjectInfo.json"));
    QVERIFY(boxes.isEmpty());

    // Alone, a table gives no finished.
    order.clear();
    ftp.getTableJson();
    QVERIFY(waitIdle(ftp));
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList({"table"}), 30000);
    QTest::qWait(200);
    QCOMPARE(order, QStringList({"table"}));
}

void TestQtFtp::missingFileReported()
{
    makeGroup(4, 10000);
    FtpServer server(rootDir->path(), {"--refuse", "4_CH5.dat"});
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    ftp.download(remote(4, 1), local(4, 1));
    ftp.download(PointFolder + "/4_CH9.dat", localDir->path() + "/proj/" + Point + "/4_CH9.dat");
    ftp.download(PointFolder + "/nothere/4_CH8.dat", localDir->path() + "/proj/" + Point + "/4_CH8.dat");
    ftp.download(remote(4, 5), local(4, 5)); // there, but not to be read
    ftp.download(remote(4, 2), local(4, 2));
    QVERIFY(batchEnded(ftp, finished));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(boxes.first().icon, NoticeIcon::Warning);
    const QStringList lines = boxes.first().text.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith(PointFolder + "/4_CH9.dat 文件不存在"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains("4_CH8.dat 文件不存在"), qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), local(4, 5) + " " + remote(4, 5) + " ContentAccessDenied");
    QVERIFY(!QFile::exists(localDir->path() + "/proj/" + Point + "/4_CH9.dat"));
    QVERIFY(!QFile::exists(localDir->path() + "/proj/" + Point + "/4_CH8.dat"));
    QCOMPARE(readFile(local(4, 2)), readFile(served(4, 2)));
    QCOMPARE(leftoverTemporaryFiles(), QStringList());

    // Nobody listening: one line with both paths and the error's name.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    boxes.clear();
    ftp.setBaseUrl(instrumentFtpBaseUrl("127.0.0.1", closedPort));
    ftp.download(remote(4, 3), local(4, 3));
    QVERIFY(waitIdle(ftp));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(boxes.first().text, local(4, 3) + " " + remote(4, 3) + " ConnectionRefusedError\r\n");
    QVERIFY(!QFile::exists(local(4, 3)));

    // A peer whose reply never ends is not read on without bound.
    QTcpServer endless;
    QVERIFY(endless.listen(QHostAddress::LocalHost, 0));
    connect(&endless, &QTcpServer::newConnection, &endless, [&endless] {
        endless.nextPendingConnection()->write(QByteArray(100000, 'x'));
    });
    boxes.clear();
    ftp.setBaseUrl(instrumentFtpBaseUrl("127.0.0.1", endless.serverPort()));
    ftp.download(remote(4, 3), local(4, 3));
    QVERIFY(waitIdle(ftp));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(boxes.first().text, local(4, 3) + " " + remote(4, 3) + " ProtocolFailure\r\n");
}

void TestQtFtp::localFileThatCannotBeOpenedFailsAlone()
{
    makeGroup(5, 10000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);
    // A regular file where a folder is needed, and a name longer than any file system takes.
    QVERIFY(writeFile(localDir->path() + "/blocker", "x"));
    const QString noFolder = localDir->path() + "/blocker/7/5_CH2.dat";
    const QString directory = local(5, 3);
    QVERIFY(QDir().mkpath(directory));
    const QString longName = localDir->path() + "/proj/" + Point + "/" + QString(300, 'n') + "5_CH5.dat";

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    ftp.download(remote(5, 1), local(5, 1));
    ftp.download(remote(5, 2), noFolder);
    ftp.download(remote(5, 3), directory);
    ftp.download(remote(5, 5), longName);
    ftp.download(remote(5, 4), local(5, 4));
    QVERIFY(batchEnded(ftp, finished));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(readFile(local(5, 1)), readFile(served(5, 1)));
    QCOMPARE(readFile(local(5, 4)), readFile(served(5, 4)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QVERIFY2(boxes.first().text.contains("无法创建目录: " + localDir->path() + "/blocker/7"), qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains("无法打开文件: " + directory), qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains(longName + " 写入失败"), qPrintable(boxes.first().text));
    QCOMPARE(leftoverTemporaryFiles(), QStringList());

    // Only bad tasks: the batch still ends and reports.
    boxes.clear();
    ftp.download(remote(5, 2), noFolder);
    QVERIFY(waitIdle(ftp));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(finished.count(), 1);
}

void TestQtFtp::redownloadReplacesWholeFile()
{
    makeGroup(6, 40000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    // An older, longer copy that another part of the program has mapped.
    const QByteArray old(200000, char(0x5a));
    QVERIFY(writeFile(local(6, 1), old));
    QFile mappedFile(local(6, 1));
    QVERIFY(mappedFile.open(QIODevice::ReadOnly));
    uchar* mapped = mappedFile.map(0, old.size());
    QVERIFY(mapped);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    ftp.download(remote(6, 1), local(6, 1));
    QVERIFY(batchEnded(ftp, finished));

    QCOMPARE(readFile(local(6, 1)), readFile(served(6, 1)));
    // Truncating in place would make the last pages of the mapping unreadable.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(mapped), old.size()), old);
    mappedFile.unmap(mapped);
    QVERIFY(boxes.isEmpty());
}

void TestQtFtp::stalledTransferRetried()
{
    makeGroup(8, 300000);
    FtpServer server(rootDir->path(), {"--stall", "8_CH2.dat:4096:1"});
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    QElapsedTimer clock;
    clock.start();
    downloadChannels(ftp, 8, 1, 3);
    QVERIFY(batchEnded(ftp, finished));

    QVERIFY(clock.elapsed() >= QtFTP::StallTimeoutMs);
    QCOMPARE(server.stalledTransfers(), 1);
    QCOMPARE(server.transfers(), 4);
    QCOMPARE(finished.count(), 1);
    // The retried file went to the end of the queue, so it was the last one delivered.
    QCOMPARE(finished.first().first().toInt(), 8);
    QVERIFY(channelsArrivedWhole(8, 1, 3));
    QVERIFY(boxes.isEmpty());
    // The stalled transfer's session is not left open beside the next one.
    QTRY_VERIFY_WITH_TIMEOUT(server.openSessions() <= 1, 10000);
}

void TestQtFtp::stalledTransferGivenUpWithError()
{
    makeGroup(9, 100000);
    FtpServer server(rootDir->path(), {"--stall", "9_CH1.dat:2048:-1"});
    QVERIFY(server.port != 0);
    const QByteArray older("an older complete copy");
    QVERIFY(writeFile(local(9, 1), older));

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    ftp.download(remote(9, 1), local(9, 1));
    QVERIFY(waitIdle(ftp, (QtFTP::MaxRetries + 1) * QtFTP::StallTimeoutMs + 60000));

    QCOMPARE(server.stalledTransfers(), QtFTP::MaxRetries + 1);
    QCOMPARE(server.transfers(), QtFTP::MaxRetries + 1);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QVERIFY2(boxes.first().text.contains(remote(9, 1)) && boxes.first().text.contains("传输超时"),
             qPrintable(boxes.first().text));
    QCOMPARE(readFile(local(9, 1)), older);
    QCOMPARE(leftoverTemporaryFiles(), QStringList());
}

void TestQtFtp::writeErrorReported()
{
    makeGroup(10, 400000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);

    // Files may grow to 100 kB only: writing more fails (EFBIG) instead of raising SIGXFSZ.
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ftp.download(remote(10, 1), local(10, 1));
    const bool idle = waitIdle(ftp);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(idle);

    QCOMPARE(finished.count(), 1);
    QCOMPARE(server.stalledTransfers(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QVERIFY2(boxes.first().text.contains(local(10, 1) + " 写入失败"), qPrintable(boxes.first().text));
    QVERIFY(!QFile::exists(local(10, 1)));
    QCOMPARE(leftoverTemporaryFiles(), QStringList());

    // Space again: the same file comes whole.
    boxes.clear();
    ftp.download(remote(10, 1), local(10, 1));
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(readFile(local(10, 1)), readFile(served(10, 1)));
    QVERIFY(boxes.isEmpty());
}

void TestQtFtp::cutOffTransfersRetried()
{
    // Channels 1 to 3 are cut off once, 4 to 6 every time: the data connection reset after
    // 64 KiB, the file ended early but called complete, more bytes sent than SIZE told.
    // Channel 7 is announced with the largest size there is, so it always ends short.
    makeGroup(17, 200000);
    QVERIFY(writeFile(served(17, 7), randomBytes(200000, 177)));
    FtpServer server(rootDir->path(), {"--reset", "17_CH1.dat:65536:1", "--short", "17_CH2.dat:50000:1",
                                       "--extra", "17_CH3.dat:4096:1", "--reset", "17_CH4.dat:65536:-1",
                                       "--short", "17_CH5.dat:50000:-1", "--extra", "17_CH6.dat:30000000:-1",
                                       "--size", "17_CH7.dat:9223372036854775807"});
    QVERIFY(server.port != 0);
    const QByteArray older("an older complete copy");
    for (int channel = 4; channel <= 7; ++channel)
        QVERIFY(writeFile(local(17, channel), older));

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    bool pastTheSize = false;
    connect(&ftp, &QtFTP::progressChanged, this,
            [&](qint64 received, qint64 total) { pastTheSize = pastTheSize || (total > 0 && received > total); });
    downloadChannels(ftp, 17, 1, 7);
    QVERIFY(batchEnded(ftp, finished));

    QCOMPARE(finished, (QList<QVariantList>{{17}}));
    QCOMPARE(server.transfers(), 3 * 2 + 4 * (QtFTP::MaxRetries + 1));
    QVERIFY(channelsArrivedWhole(17, 1, 3));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    const QStringList lines = boxes.first().text.split("\r\n", Qt::SkipEmptyParts);
    const QString size5 = QString::number(readFile(served(17, 5)).size());
    const QString size6 = QString::number(readFile(served(17, 6)).size());
    QCOMPARE(lines, QStringList({local(17, 4) + " " + remote(17, 4) + " ContentAccessDenied",
                                 local(17, 5) + " " + remote(17, 5) + " 传输不完整 (50000/" + size5 + ")",
                                 local(17, 6) + " " + remote(17, 6) + " 传输超长 (" + QString::number(size6.toInt() + 1)
                                     + "/" + size6 + ")",
                                 local(17, 7) + " " + remote(17, 7) + " 传输不完整 (200000/9223372036854775807)"}));
    for (int channel = 4; channel <= 7; ++channel)
        QCOMPARE(readFile(local(17, channel)), older);
    QVERIFY(!pastTheSize);
    QCOMPARE(leftoverTemporaryFiles(), QStringList());
}

void TestQtFtp::oddRepliesRead()
{
    // An inner greeting line padded with a space before the code, a NUL byte before the PASV
    // numbers, and the session closed right after "226" while the data is still unread.
    const QByteArray content = randomBytes(100000, 18);
    ScriptedFtpServer odd("220-Welcome\r\n 220 padded\r\n220 ready\r\n",
                          QByteArray("227 Entering Passive Mode") + '\0' + " (127,0,0,1,%1,%2)\r\n", 0, content);
    QtFTP ftp;
    ftp.setBaseUrl(odd.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    ftp.download(remote(18, 1), local(18, 1));
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(readFile(local(18, 1)), content);
    QVERIFY(boxes.isEmpty());

    // A PASV number past a byte (16777351 for 135) is refused, not multiplied out.
    ScriptedFtpServer overflow("220 ready\r\n", "227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n", 1 << 24, content);
    ftp.setBaseUrl(overflow.baseUrl());
    ftp.download(remote(18, 2), local(18, 2));
    QVERIFY(waitIdle(ftp));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(boxes.first().text, local(18, 2) + " " + remote(18, 2) + " ProtocolFailure\r\n");
}

void TestQtFtp::exportBatchAnnouncesNoGroup()
{
    makeGroup(11, 10000);
    makeGroup(13, 10000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    for (int channel = 1; channel <= 3; ++channel)
        ftp.exportFile(remote(11, channel), local(11, channel));
    QVERIFY(waitIdle(ftp));
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(readFile(local(11, 3)), readFile(served(11, 3)));

    // The next batch of recorded files is announced.
    ftp.download(remote(13, 1), local(13, 1));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toInt(), 13);

    // Exported files in the same batch as recorded ones don't hide the recorded group.
    finished.clear();
    ftp.download(remote(13, 2), local(13, 2));
    ftp.exportFile(remote(11, 4), local(11, 4));
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 13);
    QCOMPARE(readFile(local(11, 4)), readFile(served(11, 4)));
}

void TestQtFtp::cancelStopsTransferAndKeepsOldFile()
{
    makeGroup(14, 200000);
    FtpServer server(rootDir->path(), {"--stall", "14_CH1.dat:8192:1", "--stall", "14_CH4.dat:8192:1",
                                       "--stall-seconds", "600"});
    QVERIFY(server.port != 0);
    const QByteArray older("an older complete copy");
    QVERIFY(writeFile(local(14, 1), older));

    QtFTP ftp;
    FtpProgressDialog dialog;
    connectDialog(ftp, dialog);
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    ftp.exportFile(remote(14, 1), local(14, 1));
    ftp.exportFile(remote(14, 2), local(14, 2));
    QVERIFY(dialog.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(server.stalledTransfers(), 1, 30000);

    QAbstractButton* cancelButton = dialog.findChild<QAbstractButton*>();
    QVERIFY(cancelButton);
    QCOMPARE(cancelButton->text(), QStringLiteral("取消传输"));
    cancelButton->click();
    QVERIFY(waitIdle(ftp, 10000));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(readFile(local(14, 1)), older);
    QVERIFY(!QFile::exists(local(14, 2)));
    QCOMPARE(leftoverTemporaryFiles(), QStringList());
    QCOMPARE(finished.count(), 0);
    QVERIFY(boxes.isEmpty());

    // A recorded group cancelled after some of its files arrived is not announced.
    ftp.download(remote(14, 5), local(14, 5));
    ftp.download(remote(14, 4), local(14, 4));
    QTRY_COMPARE_WITH_TIMEOUT(server.stalledTransfers(), 2, 30000);
    QVERIFY(dialog.isVisible());
    QCOMPARE(readFile(local(14, 5)), readFile(served(14, 5)));
    cancelButton->click();
    QVERIFY(waitIdle(ftp, 10000));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!QFile::exists(local(14, 4)));
    QCOMPARE(finished.count(), 0);
    QVERIFY(boxes.isEmpty());

    // The export mark of the cancelled batch is gone: recorded files are announced.
    ftp.download(remote(14, 3), local(14, 3));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toInt(), 14);
    QCOMPARE(readFile(local(14, 3)), readFile(served(14, 3)));
    // Neither cancelled transfer keeps a session open on the instrument.
    QVERIFY(waitIdle(ftp));
    QTRY_VERIFY_WITH_TIMEOUT(server.openSessions() <= 1, 10000);
}

void TestQtFtp::cancelUnderDropsOnlyThatFolder()
{
    // Point 7 is discarded while its file is running; point 77's files share the batch.
    makeGroup(21, 100000);
    makeGroup(22, 90000);
    auto otherLocal = [&](int channel) { return localDir->path() + "/proj/77" + channelFile(22, channel); };
    FtpServer server(rootDir->path(), {"--stall", "21_CH1.dat:8192:1", "--stall", "21_CH2.dat:8192:1", "--stall-seconds", "600"});
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    QSignalSpy visible(&ftp, &QtFTP::progressVisibleChanged);
    ftp.download(remote(22, 1), otherLocal(1));
    ftp.download(remote(21, 1), local(21, 1));
    QTRY_COMPARE_WITH_TIMEOUT(server.stalledTransfers(), 1, 30000);
    for (int channel = 2; channel <= 3; ++channel) {
        ftp.download(remote(21, channel), local(21, channel));
        ftp.download(remote(22, channel), otherLocal(channel));
    }
    ftp.cancelUnder(localDir->path() + "/proj/7/");
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(finished, (QList<QVariantList>{{22}}));
    for (int channel = 1; channel <= 3; ++channel)
        QCOMPARE(readFile(otherLocal(channel)), readFile(served(22, channel)));
    QCOMPARE(QDir(localDir->path() + "/proj/" + Point).entryList(QDir::Files), QStringList());
    QCOMPARE(server.transfers(), 4);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(visible.count(), 2);

    // Its file running last: the batch ends after the call, with the group delivered before.
    finished.clear();
    ftp.download(remote(22, 1), otherLocal(1));
    ftp.download(remote(21, 2), local(21, 2));
    QTRY_COMPARE_WITH_TIMEOUT(server.stalledTransfers(), 2, 30000);
    ftp.cancelUnder(localDir->path() + "/proj/7");
    QCOMPARE(finished.count(), 0);
    QVERIFY(batchEnded(ftp, finished));
    QCOMPARE(finished, (QList<QVariantList>{{22}}));
    QVERIFY(!QFile::exists(local(21, 2)));
    QVERIFY(boxes.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(server.openSessions() <= 1, 10000);
}

void TestQtFtp::errorsWhileBoxOpenAreKept()
{
    makeGroup(15, 10000);
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);

    QtFTP ftp;
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    bool downloadedWhileOpen = false;
    // The first box stays open (its own event loop, like a modal box) while the next
    // batch runs and fails.
    setMessageBoxReceiver([&](NoticeIcon icon, const QString& title, const QString& text) {
        boxes.append({icon, title, text});
        if (boxes.size() != 1)
            return;
        ftp.download(PointFolder + "/15_CH8.dat", local(15, 8));
        ftp.download(remote(15, 2), local(15, 2));
        QElapsedTimer clock;
        clock.start();
        while (boxes.size() < 2 && clock.elapsed() < 60000)
            QTest::qWait(20);
        downloadedWhileOpen = QFile::exists(local(15, 2));
    });
    ftp.download(PointFolder + "/15_CH9.dat", local(15, 9));
    ftp.download(remote(15, 1), local(15, 1));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 2, 60000);
    QVERIFY(waitIdle(ftp));

    QVERIFY(downloadedWhileOpen);
    QVERIFY2(boxes.at(0).text.contains("15_CH9.dat 文件不存在") && !boxes.at(0).text.contains("15_CH8"),
             qPrintable(boxes.at(0).text));
    QVERIFY2(boxes.at(1).text.contains("15_CH8.dat 文件不存在") && !boxes.at(1).text.contains("15_CH9"),
             qPrintable(boxes.at(1).text));
    QCOMPARE(finished.count(), 2);
}

void TestQtFtp::slowTransferOfUnknownSize()
{
    const QByteArray data = randomBytes(1000000, 99);
    QVERIFY(writeFile(served(16, 1), data));
    FtpServer server(rootDir->path(), {"--no-size", "--rate", "200000"});
    QVERIFY(server.port != 0);

    QtFTP ftp;
    FtpProgressDialog dialog;
    connectDialog(ftp, dialog);
    ftp.setBaseUrl(server.baseUrl());
    QSignalSpy finished(&ftp, &QtFTP::finished);
    QSignalSpy labels(&ftp, &QtFTP::progressLabelChanged);
    QList<qint64> totals;
    bool busyBarSeen = false;
    connect(&ftp, &QtFTP::progressChanged, this, [&](qint64, qint64 total) {
        totals << total;
        busyBarSeen = busyBarSeen || (dialog.minimum() == 0 && dialog.maximum() == 0);
    });
    QElapsedTimer clock;
    clock.start();
    ftp.download(remote(16, 1), local(16, 1));
    QVERIFY(batchEnded(ftp, finished));

    // Longer than the watchdog, but never without progress for that long.
    QVERIFY(clock.elapsed() > 2 * QtFTP::StallTimeoutMs);
    QCOMPARE(server.transfers(), 1);
    QCOMPARE(readFile(local(16, 1)), data);
    QVERIFY(boxes.isEmpty());
    QVERIFY(totals.contains(-1));
    QVERIFY(busyBarSeen);
    bool speedShown = false;
    for (const QList<QVariant>& args : labels) {
        const QString label = args.first().toString();
        QVERIFY2(!label.contains("(-") && !label.contains(" -") && !label.contains("inf") && !label.contains("nan"), qPrintable(label));
        speedShown = speedShown || label.contains("MB/s");
    }
    QVERIFY(speedShown);
}

void TestQtFtp::serverStopsWithItsTestProcess()
{
    // A test process killed by a time-out must not leave its server running.
    FtpServer server(rootDir->path());
    QVERIFY(server.port != 0);
    server.closeInput();
    QVERIFY(server.hasStopped(30000));
}

QTEST_MAIN(TestQtFtp)
#include "tst_qtftp.moc"
