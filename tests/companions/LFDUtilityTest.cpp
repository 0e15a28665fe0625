// The display-set library stand-in: model kinds by code and name, the scoped model table.
#include <gtest/gtest.h>

#include <memory>

#include "companions/LFDUtility.h"
#include "orvane/core/platform/ILFDUtility.h"

namespace {

class LFDUtilityTest : public ::testing::Test {
protected:
    void SetUp() override { orvane::ClearLFDModels(); }
    void TearDown() override {
        orvane::ClearLFDModels();
        orvane::SetLFDUtilityCreationFails(false);
    }

    std::unique_ptr<ILFDUtility> Make() { return std::unique_ptr<ILFDUtility>(ILFDUtilityFactory::CreateInstance()); }
};

TEST_F(LFDUtilityTest, UnknownModelsAreKindOneAndPassNoTest) {
    auto utility = Make();
    ASSERT_NE(utility, nullptr);
    bool flag = true;
    EXPECT_EQ(utility->GetDisplayKind(0x55, L"Any", &flag), 1);
    EXPECT_FALSE(utility->IsKSeriesModel(L"Any"));
    EXPECT_FALSE(utility->IsAllSourceSupported(0x55, "Any"));
    EXPECT_FALSE(utility->IsPanelType78(0x55, "Any"));
    EXPECT_FALSE(utility->IsMirroredLayout(0x55, L"Any"));
}

TEST_F(LFDUtilityTest, InstalledModelsAnswerByCodeAndName) {
    orvane::InstallLFDModels({
        {0x60, "Kestrava400QZ", 4, false, true, false, true},
        {0x60, "", 3, false, false, true, false},  // every other name of code 0x60
        {0x41, "K\xE9sk", 2, true, false, false, false},
    });
    auto utility = Make();
    EXPECT_EQ(utility->GetDisplayKind(0x60, L"Kestrava400QZ", nullptr), 4);
    EXPECT_TRUE(utility->IsAllSourceSupported(0x60, "Kestrava400QZ"));
    EXPECT_TRUE(utility->IsMirroredLayout(0x60, L"Kestrava400QZ"));
    EXPECT_FALSE(utility->IsPanelType78(0x60, "Kestrava400QZ"));

    EXPECT_EQ(utility->GetDisplayKind(0x60, L"Other", nullptr), 3);
    EXPECT_TRUE(utility->IsPanelType78(0x60, "Other"));

    // Names with bytes above 0x7F match as the library widens them (sign-extended to 16 bits).
    const std::wstring widened{L'K', static_cast<wchar_t>(0xFFE9), L's', L'k'};
    EXPECT_EQ(utility->GetDisplayKind(0x41, widened, nullptr), 2);
    EXPECT_TRUE(utility->IsKSeriesModel(widened));
    EXPECT_FALSE(utility->IsKSeriesModel(L"Other"));
}

TEST_F(LFDUtilityTest, ScopedTableAndFailingCreationAndLiveCount) {
    {
        orvane::ScopedLFDModels models({{0x70, "", 4}});
        EXPECT_EQ(Make()->GetDisplayKind(0x70, L"X", nullptr), 4);
    }
    EXPECT_EQ(Make()->GetDisplayKind(0x70, L"X", nullptr), 1);

    const std::size_t before = orvane::LiveLFDUtilityCount();
    {
        auto utility = Make();
        EXPECT_EQ(orvane::LiveLFDUtilityCount(), before + 1);
    }
    EXPECT_EQ(orvane::LiveLFDUtilityCount(), before);

    orvane::SetLFDUtilityCreationFails(true);
    EXPECT_EQ(ILFDUtilityFactory::CreateInstance(), nullptr);
    orvane::SetLFDUtilityCreationFails(false);
    EXPECT_NE(Make(), nullptr);
}

}  // namespace
