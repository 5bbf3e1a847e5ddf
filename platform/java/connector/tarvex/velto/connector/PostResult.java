// The outcome of one submission as the native submit path reports it to the engine.
package tarvex.velto.connector;

public class PostResult {
    public boolean success;
    public String fileurl;
    public int failureCode;
    public int httpCode;

    public PostResult() {}
}
