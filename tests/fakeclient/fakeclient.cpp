// A stand-in client library for failures a real server cannot be made to give: calls that fail
// without an error code or text. The default database named at login picks the behaviour: a login
// that fails in silence, or a login and session settings that work and statements that then fail
// in silence.
#include <mysql.h>

#include <cstring>
#include <string>

namespace {

struct FakeHandle {
    std::string database;
};

FakeHandle theHandle;

bool silentLoginFailure()
{
    return theHandle.database == "fake-login-silent";
}

} // namespace

extern "C" {

MYSQL *STDCALL mysql_init(MYSQL *)
{
    return reinterpret_cast<MYSQL *>(&theHandle);
}

int STDCALL mysql_options(MYSQL *, enum mysql_option, const void *)
{
    return 0;
}

MYSQL *STDCALL mysql_real_connect(MYSQL *mysql, const char *, const char *, const char *, const char *db,
                                  unsigned int, const char *, unsigned long)
{
    theHandle.database = db ? db : "";
    return silentLoginFailure() ? nullptr : mysql;
}

void STDCALL mysql_close(MYSQL *) {}

int STDCALL mysql_set_character_set(MYSQL *, const char *)
{
    return 0;
}

int STDCALL mysql_real_query(MYSQL *, const char *query, unsigned long length)
{
    // The session settings the link sends right after the login go through, so that a test
    // reaches the statement it is about; every other statement fails, and says nothing about why.
    const std::string text(query, length);
    return text.starts_with("SET ") ? 0 : 1;
}

int STDCALL mysql_ping(MYSQL *)
{
    return 0;
}

MYSQL_RES *STDCALL mysql_store_result(MYSQL *)
{
    return nullptr;
}

void STDCALL mysql_free_result(MYSQL_RES *) {}

unsigned int STDCALL mysql_num_fields(MYSQL_RES *)
{
    return 0;
}

MYSQL_ROW STDCALL mysql_fetch_row(MYSQL_RES *)
{
    return nullptr;
}

unsigned long *STDCALL mysql_fetch_lengths(MYSQL_RES *)
{
    return nullptr;
}

my_ulonglong STDCALL mysql_affected_rows(MYSQL *)
{
    return 0;
}

unsigned int STDCALL mysql_errno(MYSQL *)
{
    return 0;
}

const char *STDCALL mysql_error(MYSQL *)
{
    return "";
}

#ifndef FAKE_WITHOUT_ESCAPE
unsigned long STDCALL mysql_real_escape_string(MYSQL *, char *to, const char *from, unsigned long length)
{
    std::memcpy(to, from, length);
    to[length] = '\0';
    return length;
}
#endif

unsigned long STDCALL mysql_get_server_version(MYSQL *)
{
    return 100000;
}

char *STDCALL mysql_get_server_info(MYSQL *)
{
    static char info[] = "10.0.0-fake";
    return info;
}
}
