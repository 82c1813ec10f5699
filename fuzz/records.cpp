// The parsers that keep no state. The input's first byte, a letter, chooses one.

#include <ravor/data/qrvabstractwhiteboard.h>
#include <ravor/data/qrvdataframecontext.h>
#include <ravor/data/qrvwhiteboardcommand.h>
#include <ravor/video/qrvvideoframecontext.h>

#include "audio/qrvaudioframecontext.h"
#include "ffmpeg_native/devconf.h"
#include "support/files.h"
#include "target.h"
#include "video/lmnaluutil.h"

namespace fuzz {
namespace {

// The input itself is never compared with what is written, only the two written forms with each
// other, so a parser may accept several spellings of one record. Input that it rejects ends the
// run without a finding.
template <typename Record>
void readAndWrite(const shared_const_buffer& bytes) {
    const auto record = Record::initWithData(bytes);
    if (!record) return;
    const shared_const_buffer written = record->toData();
    // A whiteboard command may outgrow its wire form, since writing adds the keys that it lacked.
    if (written.empty()) return;
    const auto again = Record::initWithData(written);
    // A null `again` counts as broken too: a record must be able to read its own output.
    require(again && again->toData() == written, "what is written reads back the same");
}

void readNalUnits(const shared_const_buffer& frame) {
    const shared_const_buffer original(frame.span());
    NALUnitUtil::getFromAndroidCSD0(frame);
    require(frame == original, "data in start-code form is left as it is");

    // Asked before the split, which may rewrite a length-prefixed frame in place and so change the
    // answer. A frame of 3 bytes must come out with `isIOS` false, whatever this says.
    const bool isStartCode = NALUnitUtil::isStartCodeKeyFrame(frame);
    const NALUnitInfo info = NALUnitUtil::splitInfoFromIFrame(frame);
    // The decoder copies a key frame before splitting it only where it is to be rewritten.
    require(info.isIOS == (frame.size() >= 4 && !isStartCode), "the split takes the form that was foretold");
    require(info.isIOS || frame == original, "a frame read as start codes is left as it is");
    // Only sizes are compared, so a set that was not found passes as empty.
    for (const auto& part : {info.vps, info.sps, info.pps, info.csd0})
        require(part.size() <= frame.size(), "parameter sets come out of their frame");
    NALUnitUtil::lengthPrefixToStartCode(frame, static_cast<uint32_t>(info.csd0.size()));
    // `original` still has the input's bytes, while `frame` may have been rewritten by now, so
    // this run starts at offset 0 on untouched data.
    NALUnitUtil::lengthPrefixToStartCode(original, 0);
}

void gunzip(ByteSpan bytes) {
    std::vector<char> out;
    QRVAbstractWhiteboard::gunzippedData({bytes.begin(), bytes.end()}, out);
}

// The readers take no bytes, so the input reaches them through a file. The directory is static: it
// is made once for the process, and each input writes the same file name in it.
void readDevConf(ByteSpan bytes) {
    static const support::TempDir directory;
    set_dev_conf_dir(directory.string());
    support::writeFile(directory / "dev_conf", std::string(bytes.begin(), bytes.end()));

    const DevConf conf = read_dev_set();
    for (const DevConf::Choice& choice : {conf.microphone, conf.speaker, conf.camera}) {
        // The length is bounded by the field's own array, and the field must recognise the text
        // that it has just given.
        for (const DevConf::Field& field : {choice.name, choice.id})
            require(field.text().size() <= field.bytes.size() && field.holds(field.text()), "a text ends in its field");
    }
    std::string name;
    std::string id;
    read_camera_set(name, id);
}

}  // namespace

// The letter is taken first and the parser gets what follows: `Zabc` hands `abc` to `gunzip`.
// Saved inputs depend on these letters.
void run(Input input) {
    const auto parser = input.get<char>();
    const shared_const_buffer bytes(input.rest());
    switch (parser) {
        case 'A': return readAndWrite<QRVAudioFrameContext>(bytes);
        case 'V': return readAndWrite<QRVVideoFrameContext>(bytes);
        case 'D': return readAndWrite<QRVDataFrameContext>(bytes);
        case 'W': return readAndWrite<QRVWhiteboardCommand>(bytes);
        case 'Z': return gunzip(bytes.span());
        case 'N': return readNalUnits(bytes);
        case 'C': return readDevConf(bytes.span());
        default: return;
    }
}

}  // namespace fuzz
