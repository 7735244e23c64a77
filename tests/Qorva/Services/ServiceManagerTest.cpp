// The service framework under the headless main loop (the Qt loop runs the same cases in
// tests/ui/ServiceManagerQtTest.cpp).
#include "HeadlessPump.h"
#include "Qorva/Services/ServiceCases.h"

// Expands to the eight shared cases as ServiceManagerTest tests, each calling
// TestSupport::HeadlessPump() for its pump.
QUILLANE_SERVICE_CASES(ServiceManagerTest, TestSupport::HeadlessPump())

TEST(ServiceManagerTest, ListenerEntryMatches)
{
    using Qorva::TConditionListenerSubscriptionType;
    struct TCase {
        TConditionListenerSubscriptionType Type;
        int32_t Condition;
        bool NowActive;
        bool Expected;
    };
    // Every entry is created for condition 0x1, so only rows with 0x1 can match; Active matches a
    // change to active, Inactive a change to inactive, and Both either change.
    const TCase Cases[] = {
        {TConditionListenerSubscriptionType::Active, 0x1, true, true},
        {TConditionListenerSubscriptionType::Active, 0x1, false, false},
        {TConditionListenerSubscriptionType::Inactive, 0x1, true, false},
        {TConditionListenerSubscriptionType::Inactive, 0x1, false, true},
        {TConditionListenerSubscriptionType::Both, 0x1, true, true},
        {TConditionListenerSubscriptionType::Both, 0x1, false, true},
        {TConditionListenerSubscriptionType::Both, 0x2, true, false}, // another condition
    };
    for (const auto& C : Cases) {
        const auto Entry = Qorva::TConditionListenerEntry::Create(
            0x1, [] {}, C.Type, false);
        // The streamed values name the row that failed.
        EXPECT_EQ(Entry.Matches(C.Condition, C.NowActive), C.Expected)
            << static_cast<int>(C.Type) << " " << C.Condition << " " << C.NowActive;
    }
}
