// The engine's failure with a code and an HTTP status, which the native bridge maps onto its own
// exception of the same code.
package tarvex.velto.connector;

public class JNIException extends Exception {
    private final int exceptionCode;
    private final int httpErrorCode;

    public JNIException() {
        this(0, -1, null);
    }

    public JNIException(int exceptionCode, int httpErrorCode, String message) {
        super(message);
        this.exceptionCode = exceptionCode;
        this.httpErrorCode = httpErrorCode;
    }

    public int getExceptionCode() {
        return exceptionCode;
    }

    public int getHttpErrorCode() {
        return httpErrorCode;
    }
}
