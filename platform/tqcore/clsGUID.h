// GUIDs from libuuid, printed in the braced 38-character upper-case form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#ifndef TQ_CLS_GUID_H
#define TQ_CLS_GUID_H

#include <string>

class clsGUID {
public:
    clsGUID();  // the nil GUID
    const unsigned char* bytes() const { return bytes_; }
    void set_bytes(const unsigned char (&b)[16]);
    std::string to_string() const;  // braced form, 38 characters
    bool is_nil() const;

private:
    unsigned char bytes_[16];
};

// Fills `guid` with a new random GUID. 0 on success, negative on failure.
int create_guid(clsGUID& guid);

#endif
