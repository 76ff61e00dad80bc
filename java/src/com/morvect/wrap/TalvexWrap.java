package com.morvect.wrap;

/**
 * The platform SDK wrapper as this headless client sees it: fixed demo answers in place of the device
 * services. Every entry is a static method taking one string argument.
 */
public final class TalvexWrap {
    private TalvexWrap() {}

    private static final String DEV_JSON = "{"
            + "\"channelId\":\"1001\","
            + "\"sysVersion\":\"13\","
            + "\"sdkVersion\":\"2.4.0\","
            + "\"sdkType\":\"demo\","
            + "\"gameVersionCode\":\"100\","
            + "\"gameVersionName\":\"1.0.0\","
            + "\"imei\":\"\","
            + "\"imsi\":\"\","
            + "\"phoneModel\":\"Headless\""
            + "}";

    public static String getDevJson(String param) {
        return DEV_JSON;
    }

    /** Analytics events go nowhere here; the last one is kept so that a caller can look at it. */
    private static volatile String lastTrack = "";

    public static void sensorsTrack(String json) {
        lastTrack = json == null ? "" : json;
    }

    public static String getLastTrack(String param) {
        return lastTrack;
    }

    public static void hideTransition(String param) {
    }
}
