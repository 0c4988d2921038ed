#pragma once
// Reads a page or drawing with libxml2 as strict XML (no recovery, no network, no entities
// from outside): a page that is not well-formed fails the test instead of being repaired the
// way a browser would. Queries by XPath give the elements with their attributes.

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dvr::test {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // the element's whole text content
};

class StrictXml {
public:
    explicit StrictXml(const std::string& text) {
        doc_.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.xml", "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!doc_) {
            const xmlError* error = xmlGetLastError();
            throw std::runtime_error(std::string("not well-formed XML: ") + (error && error->message ? error->message : "?") +
                                     " at line " + std::to_string(error ? error->line : 0));
        }
    }

    /// The elements an XPath expression selects, in document order. Use local-name() for
    /// elements in a namespace: //*[local-name()='rect'].
    std::vector<XmlElement> select(const std::string& xpath, xmlNodePtr under = nullptr) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc_.get()),
                                                                                 &xmlXPathFreeContext);
        if (under) context->node = under;
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get()), &xmlXPathFreeObject);
        if (!result) throw std::runtime_error("bad XPath " + xpath);
        std::vector<XmlElement> elements;
        if (!result->nodesetval) return elements;
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            const xmlNodePtr node = result->nodesetval->nodeTab[i];
            XmlElement element;
            element.name = reinterpret_cast<const char*>(node->name);
            for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
                element.attributes[reinterpret_cast<const char*>(attribute->name)] =
                    value ? reinterpret_cast<const char*>(value) : "";
                xmlFree(value);
            }
            xmlChar* content = xmlNodeGetContent(node);
            element.text = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
            elements.push_back(std::move(element));
        }
        return elements;
    }

private:
    struct FreeDoc {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, FreeDoc> doc_;
};

}  // namespace dvr::test
