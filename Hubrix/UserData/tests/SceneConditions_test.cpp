// The conditions of a scene run: the AND operator over the scene's triggers' last results and its
// geofence conditions, and the geofence events that start a scene.
#include "Hubrix/UserData/tests/SceneAutomationFixture.h"

namespace
{
class SceneConditionsTest : public AutomationTest
{
public:
    // Scene 1 ANDs two triggers and a geofence condition, scene 2 has one trigger and ORs, scene 3
    // has only geofences. User 5's geotag 9 has the status "Enter".
    void SetUp() override
    {
        AutomationTest::SetUp();
        Load(R"([{"id":1,"name":"And","triggers_operator":"AND",
                  "triggers":[{"device":12,"template":1,"name":"door"},{"device":12,"template":1,"name":"window"}],
                  "geofences":[{"idgeofence":9,"iduser":5,"status":"Enter","enabled":1}]},
                 {"id":2,"name":"Or","triggers":[{"device":12,"template":1,"name":"other"}]},
                 {"id":3,"name":"Fence","geofences":[{"idgeofence":9,"iduser":5,"status":"Enter","enabled":1},
                                                     {"idgeofence":9,"iduser":5,"status":"Leave"},
                                                     {"idgeofence":7,"iduser":5,"status":"Enter","enabled":0}]}])",
             At("2026-12-12 09:00:00"));
        if (HasFatalFailure())
            return;
        ParseScenes();
        json_object_object_add(m_pUserData->m_pJson_Root, "usergeofences",
                               json_tokener_parse(R"([{"iduser":5,"geotags":[{"id":9,"status":"Enter"},
                                                                              {"id":7,"status":"Leave"}]}])"));
    }

    json_object* Geotag() { return m_pUserData->GetGeoFence(5, 9); }
};

TEST_F(SceneConditionsTest, AndNeedsEveryOtherTriggerOfTheSceneAndItsGeofences)
{
    HX::Scene* pAnd = Scene(1);
    HX::Event* pDoor = Trigger(pAnd, 0);
    HX::Event* pWindow = Trigger(pAnd, 1);
    Trigger(Scene(2), 0)->m_cLastEval = 0;  // another scene's trigger does not count
    pDoor->m_cLastEval = 1;
    pWindow->m_cLastEval = 0;
    EXPECT_TRUE(pAnd->CheckAndOperator(pWindow));
    EXPECT_FALSE(pAnd->CheckAndOperator(pDoor));
    EXPECT_FALSE(pAnd->CheckAndOperator(nullptr));
    EXPECT_TRUE(Scene(2)->CheckAndOperator(nullptr));

    pWindow->m_cLastEval = 1;
    EXPECT_TRUE(pAnd->CheckAndOperator(nullptr));
    json_object_object_add(Geotag(), "status", json_object_new_string("Leave"));
    EXPECT_FALSE(pAnd->CheckAndOperator(nullptr));
    EXPECT_EQ(LinesWith("Scene::CheckAndOperator 1 geofences not matching").size(), 1u);
    // Without AND the geofences are not asked.
    EXPECT_TRUE(Scene(2)->CheckAndOperator(nullptr));
}

TEST_F(SceneConditionsTest, GeofenceConditions)
{
    HX::Scene* pScene = Scene(2);
    struct
    {
        const char* sConditions;  // null: no "geofences" member
        bool bHolds;
    } cases[] = {
        {nullptr, true},
        {"[]", true},
        {R"([{"idgeofence":9,"iduser":5,"status":"Enter","enabled":1}])", true},
        {R"([{"idgeofence":9,"iduser":5,"status":"Leave","enabled":1}])", false},
        {R"([{"idgeofence":9,"iduser":5,"status":"Leave"}])", false},
        {R"([{"idgeofence":9,"iduser":5,"status":"Leave","enabled":0}])", true},
        {R"([{"idgeofence":9,"iduser":5,"enabled":1}])", true},
        {R"([{"idgeofence":8,"iduser":5,"status":"Leave"}])", true},
        {R"([{"idgeofence":9,"iduser":0,"status":"Leave"}])", true},
        {R"([{"idgeofence":9,"iduser":5,"status":"Enter"},{"idgeofence":7,"iduser":5,"status":"Enter"}])", false},
        {R"({"idgeofence":9})", true},
    };
    for (const auto& c : cases)
    {
        json_object_object_del(pScene->m_pJson, "geofences");
        if (c.sConditions)
            json_object_object_add(pScene->m_pJson, "geofences", json_tokener_parse(c.sConditions));
        EXPECT_EQ(pScene->CheckAndGeofences(), c.bHolds) << (c.sConditions ? c.sConditions : "none");
    }
}

TEST_F(SceneConditionsTest, AGeofenceEventStartsOnlyEnabledMatchingConditions)
{
    HX::Scene* pFence = Scene(3);
    struct
    {
        int iUser;
        const char* sEvent;
        int iGeofence;
        bool bRuns;
    } cases[] = {
        {5, "Enter", 9, true}, {5, "Leave", 9, false}, {6, "Enter", 9, false},
        {5, "Enter", 8, false}, {5, "Enter", 7, false}, {5, "enter", 9, false},
    };
    for (const auto& c : cases)
    {
        pFence->m_tLastRun = 0;
        pFence->SetGeofence(c.iUser, c.sEvent, c.iGeofence);
        EXPECT_EQ(pFence->m_tLastRun != 0, c.bRuns) << c.iUser << " " << c.sEvent << " " << c.iGeofence;
    }
    EXPECT_EQ(Long(pFence->m_pJson, "last_run"), long(At("2026-12-12 09:00:00")));

    // A matching condition of an AND scene whose other trigger is false does not start it.
    HX::Scene* pAnd = Scene(1);
    Trigger(pAnd, 0)->m_cLastEval = 0;
    pAnd->SetGeofence(5, "Enter", 9);
    EXPECT_EQ(pAnd->m_tLastRun, 0);
    EXPECT_EQ(LinesWith("Scene::SetGeofence 1/And matches user: 5 id: 9 and 0").size(), 1u);
}
}  // namespace
