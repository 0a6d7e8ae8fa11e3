// The SEQ sample model as a data file made by mkinv at test time, loaded
// into memory, with a value table a test fills: the defaults of every
// parameter, or only those it names.
#pragma once

#include "corvane/testkit/ChildProcess.h"
#include "corvane/userseq/UserSeqModel.h"
#include "hxdatafile/DataFileInfo.h"
#include "hxdatafile/DataFileLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace corvane::userseq::testing {

inline nlohmann::json seqDescription()
{
    nlohmann::json desc;
    std::ifstream(testkit::folderFromEnv("CORVANE_SOURCE_DIR") / "tools/models/SEQ.json") >> desc;
    return desc;
}

class SeqModel {
public:
    // The model of `desc` (the SEQ sample by default), with extra mkinv
    // arguments such as {"--set", "addressBase=0"}.
    explicit SeqModel(const nlohmann::json& desc = seqDescription(), std::vector<std::string> extra = {})
    {
        static int serial = 0;
        const auto dir = std::filesystem::temp_directory_path() /
                         ("seq" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir);
        const auto json = dir / "seq.json";
        std::ofstream(json) << desc.dump();
        const auto file = dir / "SEQ_1_00.inv";
        std::vector<std::string> args{json.string(), "-o", file.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto made = testkit::runBuildTool("mkinv", args, std::chrono::seconds(60));
        EXPECT_EQ(made.exitCode, 0) << made.output;
        info_ = std::make_unique<datafile::CDataFileInfo>(file.string());
        const auto loaded = datafile::loadDataFile(file.string(), *info_);
        EXPECT_TRUE(loaded.ok) << loaded.error;
        table_.assign(static_cast<std::size_t>(std::max(spec()->nGroup, 14)) * 100, S_PARM_VALUE{});
    }

    const S_PARA_SPEC* spec() const { return info_->paraSpec(); }
    const S_MSG_SPEC* msg() const { return info_->messageSpec(); }
    int base() const { return info_->deviceInfo().nAddrBase; }

    // The parameter record of (group number, code), or null.
    const S_PARA_INFO* parm(int group, int code) const
    {
        if (group < 0 || group >= spec()->nGroup)
            return nullptr;
        const S_GROUP_INFO& g = spec()->pGroup[group];
        for (int i = 0; i < g.nParam; ++i)
            if (g.pParam[i].nCode == code)
                return &g.pParam[i];
        return nullptr;
    }

    void set(int group, int code, int value)
    {
        table_.at(static_cast<std::size_t>(group * 100 + code)) = {base() + group * 256 + code, value};
    }
    void clear(int group, int code) { table_.at(static_cast<std::size_t>(group * 100 + code)) = {}; }
    int value(int group, int code) const { return table_.at(static_cast<std::size_t>(group * 100 + code)).nValue; }

    // Every parameter of the model at its default.
    void setDefaults()
    {
        for (int gi = 0; gi < spec()->nGroup; ++gi) {
            const S_GROUP_INFO& g = spec()->pGroup[gi];
            for (int i = 0; i < g.nParam; ++i)
                if (g.pParam[i].nCode >= 0 && g.pParam[i].nCode < 100)
                    set(gi, g.pParam[i].nCode, g.pParam[i].nDefault);
        }
    }

    BlockSource source()
    {
        return {spec(), msg(), parm::CParmValueTable(table_.data(), static_cast<int>(table_.size())), base()};
    }

    std::vector<CUserSeqData> blocks()
    {
        CUserSeqCtrl ctrl;
        const BlockSource s = source();
        ctrl.BuildBlocks(&s);
        return ctrl.Blocks();
    }

private:
    std::unique_ptr<datafile::CDataFileInfo> info_;
    std::vector<S_PARM_VALUE> table_;
};

} // namespace corvane::userseq::testing
