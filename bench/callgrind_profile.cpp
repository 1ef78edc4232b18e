// Reading a callgrind profile (see callgrind_profile.h). In the file, "ob="
// and "fn=" name the object and function the following cost lines belong
// to; "cob=" and "cfn=" name the target of the next "calls=" line, and the
// cost line after that holds the call's inclusive cost. A call without
// "cob=" goes to the caller's own object.
#include "callgrind_profile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace {

// Turns callgrind text into a cost per function of one program. read_profile builds a map from
// object and name to self cost and outgoing calls; own_code_instructions walks that map from the
// harness functions to collect the program's functions, then sums what they cost. The map key made
// by key_of links the two stages, since a call stores its target's key and not a pointer. A target
// may therefore have no record of its own.
struct call_cost {
   std::string callee;   // key of the called function
   double cost;
};

struct function_cost {
   std::string object;
   std::string name;
   double self = 0;
   std::vector<call_cost> calls;
};

using profile_map = std::map<std::string, function_cost>;

// The newline cannot occur inside either part, as both come from single lines, so the key splits
// back at the first one.
std::string key_of(const std::string& object, const std::string& name)
{
   return object + '\n' + name;
}

// Sets rest only on a match; a failed test leaves the earlier value in place.
bool starts_with(const std::string& s, const char* prefix, std::string& rest)
{
   const std::string p = prefix;
   if (s.compare(0, p.size(), p) != 0)
      return false;
   rest = s.substr(p.size());
   return true;
}

bool is_cost_line(const std::string& line)
{
   return !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) ||
                            line[0] == '+' || line[0] == '-' || line[0] == '*');
}

// The first event's count on a cost line, after its position fields.
double first_event(const std::string& line, int positions)
{
   // With two positions, "0 12 340" gives 340. A line with no count gives 0.
   std::istringstream in(line);
   std::string field;
   for (int i = 0; i < positions; ++i)
      in >> field;
   return in >> field ? std::strtod(field.c_str(), nullptr) : 0;
}

// A small state machine: object and current persist until replaced, while call_pending and
// skip_next affect only the next cost or position line.
bool read_profile(const std::string& text, profile_map& functions)
{
   std::istringstream in(text);
   std::string line, rest;
   int positions = 1;
   bool have_events = false;
   std::string object, current, call_object, call_name;
   bool call_pending = false;
   bool skip_next = false;
   while (std::getline(in, line)) {
      if (skip_next) {
         skip_next = false;
         continue;
      }
      if (is_cost_line(line)) {
         // A cost before the first "fn=" belongs to nobody, so the text is rejected.
         if (current.empty())
            return false;
         const double cost = first_event(line, positions);
         if (call_pending) {
            // An inclusive call cost is kept apart from self; adding it there would count the
            // callee's work twice.
            functions[current].calls.push_back({call_name, cost});
            call_pending = false;
         } else {
            functions[current].self += cost;
         }
      } else if (starts_with(line, "positions:", rest)) {
         std::istringstream fields(rest);
         std::string f;
         positions = 0;
         while (fields >> f)
            ++positions;
      } else if (starts_with(line, "events:", rest)) {
         have_events = true;
      } else if (starts_with(line, "ob=", rest)) {
         object = rest;
      } else if (starts_with(line, "fn=", rest)) {
         current = key_of(object, rest);
         // A function may appear in several blocks; the lookup returns its existing record, so
         // costs add up.
         function_cost& f = functions[current];
         f.object = object;
         f.name = rest;
      } else if (starts_with(line, "cob=", rest)) {
         call_object = rest;
      } else if (starts_with(line, "cfn=", rest)) {
         call_name = rest;
      } else if (starts_with(line, "calls=", rest)) {
         // Completes the bare name into a key, then forgets the object so that the next call
         // without "cob=" falls back to the caller's.
         call_name = key_of(call_object.empty() ? object : call_object, call_name);
         call_object.clear();
         call_pending = true;
      } else if (starts_with(line, "jump=", rest) || starts_with(line, "jcnd=", rest)) {
         skip_next = true;   // a position line of the jump follows
      }
   }
   return have_events;
}

bool is_harness(const std::string& name, const std::vector<std::string>& harness)
{
   // The added parenthesis keeps longer names out: "run" matches "run(int)" but not
   // "run_all(int)".
   for (const std::string& h : harness)
      if (name == h || name.compare(0, h.size() + 1, h + "(") == 0)
         return true;
   return false;
}

}  // namespace

bool own_code_instructions(const std::string& profile, const std::string& program_object,
                           const std::vector<std::string>& harness,
                           const std::string& library_marker, own_code_cost& out)
{
   profile_map functions;
   if (!read_profile(profile, functions))
      return false;

   // The program's functions reached from the harness, without leaving the
   // program's object: what the library calls back is not ours.
   std::vector<std::string> frontier;
   for (const auto& [key, f] : functions)
      if (f.object == program_object && is_harness(f.name, harness))
         frontier.push_back(key);
   if (frontier.empty())
      return false;
   std::set<std::string> own;
   while (!frontier.empty()) {
      const function_cost& f = functions[frontier.back()];
      frontier.pop_back();
      for (const call_cost& c : f.calls) {
         const auto callee = functions.find(c.callee);
         // Harness functions are never counted as own code, even when own code calls them.
         if (callee == functions.end() || callee->second.object != program_object ||
             is_harness(callee->second.name, harness))
            continue;
         // Only a newly inserted key is queued, so recursion and shared callees cannot loop the
         // walk.
         if (own.insert(c.callee).second)
            frontier.push_back(c.callee);
      }
   }

   out = own_code_cost{};
   for (const std::string& key : own) {
      const function_cost& f = functions[key];
      // Calls to the program's own functions add nothing here, as those are summed under their own
      // entries. With self 100, a maths call of 40, a library call of 900 and an own call of 60,
      // the cost is 140.
      double cost = f.self;
      for (const call_cost& c : f.calls) {
         const std::string callee_object = c.callee.substr(0, c.callee.find('\n'));
         if (callee_object != program_object &&
             callee_object.find(library_marker) == std::string::npos)
            cost += c.cost;
      }
      out.by_function.emplace_back(f.name, cost);
      out.total += cost;
   }
   // Equal costs stay in the set's key order, so the result is repeatable.
   std::stable_sort(out.by_function.begin(), out.by_function.end(),
                    [](const auto& a, const auto& b) { return a.second > b.second; });
   return true;
}

std::string short_function_name(const std::string& name)
{
   const std::string anonymous = "(anonymous namespace)::";
   std::string s = name;
   // These go first, since their opening parenthesis would otherwise be taken for the parameter
   // list: "(anonymous namespace)::run(int)" becomes "run".
   for (size_t at; (at = s.find(anonymous)) != std::string::npos;)
      s.erase(at, anonymous.size());
   const size_t paren = s.find('(');
   // A name that starts with a parenthesis, such as "(below main)", is kept whole instead of
   // becoming empty.
   return paren == 0 || paren == std::string::npos ? s : s.substr(0, paren);
}
